/*
 * Inline helpers for building controls in code. Q converts a std::string to QString. Button and
 * Label create a child control at fixed geometry from a UTF-8 caption, and Panel creates a plain
 * child widget.
 */
#pragma once
// Small helpers for building the main window's controls in code.
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>

namespace korvex {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// The parent owns the new button and deletes it with itself.
inline QPushButton* Button(QWidget* parent, const char* caption, int x, int y, int w, int h) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setGeometry(x, y, w, h);
    return b;
}

inline QLabel* Label(QWidget* parent, const char* caption, int x, int y, int w, int h) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setGeometry(x, y, w, h);
    return l;
}

inline QWidget* Panel(QWidget* parent) {
    auto* p = new QWidget(parent);
    p->setContextMenuPolicy(Qt::DefaultContextMenu);
    return p;
}

}  // namespace korvex
