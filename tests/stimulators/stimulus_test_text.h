#pragma once

// Small helpers shared by the stimulator module tests.

#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

// A settings string with some lines replaced (line n is item n + 1).
inline QString WithLines(const QString& settings, std::initializer_list<std::pair<int, QString>> lines) {
    QStringList items = settings.split(QLatin1Char(':'));
    for (const auto& [line, text] : lines) {
        while (items.size() <= line + 1) items << QString();
        items[line + 1] = text;
    }
    return items.join(QLatin1Char(':'));
}

// A choice made as the field's grid makes it: the item, then the change.
inline void Choose(TTouchEdit* field, int index) {
    field->SetItemIndex(index);
    field->Change();
}

// A value typed into a field: the text, then the change.
inline void Type(TTouchEdit* field, const QString& text) {
    field->SetText(text);
    field->Change();
}
