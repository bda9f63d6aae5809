#include "ui/RamSpinBox.h"

#include <QLineEdit>

namespace orv::ui {

RamSpinBox::RamSpinBox(QWidget* parent)
    : QSpinBox(parent) {
    setSuffix(tr(" МБ"));
    setSingleStep(256);
    // The theme draws the arrows as border triangles; Qt mitres border corners only between
    // opaque edges and only shapes a triangle around an empty box, so the side edges take the
    // field's own colour and the arrow no size.
    setStyleSheet(QStringLiteral("QSpinBox::up-arrow, QSpinBox::down-arrow {"
                                 "  width: 0px; height: 0px;"
                                 "  border-left-color: #050a16; border-right-color: #050a16;"
                                 "}"));
    // The spin box itself signals only accepted values; the editor sees every keystroke.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (typedNumber(text) > maximum())
            emit typedAboveMaximum();
    });
}

QValidator::State RamSpinBox::validate(QString& input, int& pos) const {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && typedNumber(input) > maximum())
        return QValidator::Intermediate;
    return state;
}

void RamSpinBox::fixup(QString& input) const {
    if (typedNumber(input) > maximum()) {
        input = prefix() + textFromValue(maximum()) + suffix();
        return;
    }
    QSpinBox::fixup(input);
}

qint64 RamSpinBox::typedNumber(const QString& text) const {
    QString digits = text;
    if (digits.startsWith(prefix()))
        digits.remove(0, prefix().size());
    if (digits.endsWith(suffix()))
        digits.chop(suffix().size());
    digits = digits.trimmed();
    // Nine digits at most: anything longer is garbage, not a memory size.
    if (digits.isEmpty() || digits.size() > 9)
        return -1;
    for (const QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9')
            return -1;
    return digits.toLongLong();
}

} // namespace orv::ui
