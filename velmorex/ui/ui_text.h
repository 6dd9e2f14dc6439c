#pragma once
// Small helpers every Velmorex window uses: texts cross to Qt as UTF-8, and a
// control carries its number as its object name.
#include <QString>
#include <string>

namespace velmorex::ui {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

template <typename W>
W* Numbered(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

}  // namespace velmorex::ui
