#pragma once

#include <QStringList>

class QWidget;

namespace orv::test {

// The texts a player can read under `root` (root included): labels, buttons and check boxes,
// group box titles, line edit texts and placeholders, message box texts and window titles.
// Widgets named "gameOutput" (the game's own output, English by nature) are skipped with
// everything inside them.
QStringList visibleTexts(QWidget* root);

// Those of `texts` that hold an English phrase: two Latin words of two or more letters in a row,
// or "HTTP" followed by a number. The names Java, Minecraft and OrvLauncher, e-mail addresses,
// URLs and file paths do not count.
QStringList englishSentences(const QStringList& texts);

// englishSentences of every visible top-level window's visible texts.
QStringList englishOnScreen();

} // namespace orv::test
