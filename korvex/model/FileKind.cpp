/*
 * Classifies a path with stat, which follows symbolic links, into operator text saying why it is
 * not a regular file, and separately tells whether the path names nothing at all.
 */
#include "model/FileKind.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace korvex {

std::string NotRegularFileReason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // errno is copied at once so that the string calls below cannot change the code being
        // reported.
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return "不存在";
        if (err == ELOOP) return "的符号链接构成循环";
        return std::string("无法访问（") + std::strerror(err) + "）";
    }
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISDIR(st.st_mode)) return "是文件夹";
    if (S_ISFIFO(st.st_mode)) return "是命名管道（FIFO）";
    if (S_ISCHR(st.st_mode)) return "是字符设备";
    if (S_ISBLK(st.st_mode)) return "是块设备";
    if (S_ISSOCK(st.st_mode)) return "是套接字";
    return "是其他特殊文件";
}

bool PathIsAbsent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace korvex
