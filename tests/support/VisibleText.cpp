/*
 * Gathers the texts a player can read in a widget tree and flags those that look English. walk()
 * goes depth first from the root, skipping hidden children and any gameOutput widget with its
 * subtree, and collect() picks each widget's readable strings by its type. englishSentences then
 * removes URLs, e-mail addresses, paths and the allowed names before looking for two Latin words
 * in a row.
 */
#include "support/VisibleText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QWidget>

namespace orv::test {

namespace {

void addText(QStringList& texts, const QString& text) {
    // Surrounding whitespace is dropped and blank strings add nothing, so an empty placeholder or
    // title leaves no entry.
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        texts << trimmed;
}

QString labelText(const QLabel* label) {
    // Rich text is turned into plain text first, so HTML tags and attributes cannot pass as Latin
    // words.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
}

void collect(QWidget* widget, QStringList& texts) {
    if (widget->isWindow())
        addText(texts, widget->windowTitle());
    if (const auto* label = qobject_cast<QLabel*>(widget))
        addText(texts, labelText(label));
    if (const auto* button = qobject_cast<QAbstractButton*>(widget))
        addText(texts, button->text());
    if (const auto* group = qobject_cast<QGroupBox*>(widget))
        addText(texts, group->title());
    if (const auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // A password field shows dots, not its text.
        if (edit->echoMode() == QLineEdit::Normal)
            addText(texts, edit->text());
        addText(texts, edit->placeholderText());
    }
    if (const auto* box = qobject_cast<QMessageBox*>(widget)) {
        addText(texts, box->text());
        addText(texts, box->informativeText());
    }
}

bool skipped(const QWidget* widget) {
    return widget->objectName() == QLatin1String("gameOutput");
}

void walk(QWidget* widget, QStringList& texts) {
    collect(widget, texts);
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // isHidden() is the widget's own flag, so a child hidden explicitly is skipped together
        // with all its children; the root itself is not tested.
        if (!child || child->isHidden() || skipped(child))
            continue;
        walk(child, texts);
    }
}

// What may stand in a Russian sentence without making it English.
QString withoutNamesAndAddresses(QString text) {
    static const QRegularExpression url(
        QStringLiteral(R"((?:[a-zA-Z][a-zA-Z0-9+.-]*://|www\.)\S+)"));
    static const QRegularExpression email(QStringLiteral(R"(\S+@\S+\.\S+)"));
    static const QRegularExpression path(QStringLiteral(R"(\S*[/\\]\S*)"));
    static const QRegularExpression names(
        QStringLiteral(R"((?<![\p{L}\p{N}_])(?:Java|Minecraft|OrvLauncher)(?![\p{L}\p{N}_]))"));
    // Each match becomes a space rather than nothing, so removing one part never glues the words
    // around it together.
    text.replace(url, QStringLiteral(" "));
    text.replace(email, QStringLiteral(" "));
    text.replace(path, QStringLiteral(" "));
    text.replace(names, QStringLiteral(" "));
    return text;
}

bool holdsEnglish(const QString& text) {
    // Example: "Error: not found" matches at "Error: not", while "Запустить Minecraft" has no
    // Latin word left once the name is removed.
    static const QRegularExpression phrase(
        QStringLiteral(R"((?<![\p{L}\p{N}_])[A-Za-z]{2,}[ \t,;:]+[A-Za-z]{2,}(?![\p{L}\p{N}_]))"));
    static const QRegularExpression http(QStringLiteral(R"((?<![\p{L}\p{N}_])HTTP\s*\d)"));
    const QString rest = withoutNamesAndAddresses(text);
    return phrase.match(rest).hasMatch() || http.match(rest).hasMatch();
}

} // namespace

QStringList visibleTexts(QWidget* root) {
    QStringList texts;
    if (!root || skipped(root))
        return texts;
    walk(root, texts);
    return texts;
}

QStringList englishSentences(const QStringList& texts) {
    QStringList english;
    for (const QString& text : texts) {
        if (holdsEnglish(text))
            english << text;
    }
    return english;
}

QStringList englishOnScreen() {
    QStringList english;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            english << englishSentences(visibleTexts(window));
    }
    // A text shown in several windows is reported once.
    english.removeDuplicates();
    return english;
}

} // namespace orv::test
