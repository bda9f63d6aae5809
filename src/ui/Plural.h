#pragma once

#include <QString>

#include <cstdint>

namespace orv::ui {

// The Russian noun form that agrees with a count: `one` after 1, 21, 101; `few` after 2-4, 22-24;
// `many` after 0, 5-20, 25-30, 111-114.
QString pluralForm(std::int64_t count, const QString& one, const QString& few, const QString& many);

// The count followed by its agreeing noun: "1 файл", "2 файла", "5 файлов".
QString countText(std::int64_t count, const QString& one, const QString& few, const QString& many);

} // namespace orv::ui
