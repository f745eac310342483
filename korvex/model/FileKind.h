#pragma once
// What a path names when it is not a regular file, in words for the operator.
#include <string>

namespace korvex {

// Empty for a regular file (symbolic links followed); otherwise what the path
// is: "不存在", "是文件夹", "是命名管道（FIFO）", "是字符设备", "是块设备",
// "是套接字", "的符号链接构成循环", "是其他特殊文件", or "无法访问（<system text>）".
std::string NotRegularFileReason(const std::string& path);

// True when the path names nothing at all (no entry, or a dangling link).
bool PathIsAbsent(const std::string& path);

}  // namespace korvex
