#include "ui/SettingsDialog.h"

#include "ui/Theme.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace orv::ui {

namespace {

QSpinBox* ramSpin(const char* objectName, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(objectName));
    spin->setSuffix(QStringLiteral(" МБ"));
    spin->setSingleStep(256);
    // The theme draws the arrows as border triangles; Qt mitres border corners only between
    // opaque edges and only shapes a triangle around an empty box, so the side edges take the
    // field's own colour and the arrow no size.
    spin->setStyleSheet(QStringLiteral("QSpinBox::up-arrow, QSpinBox::down-arrow {"
                                       "  width: 0px; height: 0px;"
                                       "  border-left-color: #050a16; border-right-color: #050a16;"
                                       "}"));
    return spin;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Настройки"));
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);

    // The groups scroll on a display too small (or too scaled) to hold them all.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("settingsScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus); // no invisible stop between the controls
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_settingsPane = new QWidget(scroller);
    auto* paneLayout = new QVBoxLayout(m_settingsPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    scroller->setWidget(m_settingsPane);

    auto* memoryGroup = new QGroupBox(QStringLiteral("Память (RAM)"), this);
    auto* memoryLayout = new QFormLayout(memoryGroup);
    // The theme's group box padding is the inset; no layout margins on top of it.
    memoryLayout->setContentsMargins(0, 0, 0, 0);
    m_minRamSpin = ramSpin("minRamSpin", memoryGroup);
    m_maxRamSpin = ramSpin("maxRamSpin", memoryGroup);
    m_minRamSpin->setAccessibleName(tr("Минимум RAM"));
    m_maxRamSpin->setAccessibleName(tr("Максимум RAM"));
    memoryLayout->addRow(QStringLiteral("Минимум RAM:"), m_minRamSpin);
    memoryLayout->addRow(QStringLiteral("Максимум RAM:"), m_maxRamSpin);

    auto* dataGroup = new QGroupBox(QStringLiteral("Данные"), this);
    auto* dataLayout = new QVBoxLayout(dataGroup);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    m_dataDirLabel = new QLabel(dataGroup);
    m_dataDirLabel->setObjectName(QStringLiteral("dataDirLabel"));
    m_dataDirLabel->setTextFormat(Qt::PlainText);
    m_dataDirLabel->setWordWrap(true);
    m_dataDirLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_dataDirLabel->setStyleSheet(QStringLiteral("color: #636e82; font-size: 12px;"));
    m_openDataDirButton =
        actionButton(QStringLiteral("Открыть папку данных"), "openDataDirButton", dataGroup);
    dataLayout->addWidget(m_dataDirLabel);
    dataLayout->addWidget(m_openDataDirButton);

    auto* serviceGroup = new QGroupBox(QStringLiteral("Обслуживание"), this);
    auto* serviceLayout = new QVBoxLayout(serviceGroup);
    serviceLayout->setContentsMargins(0, 0, 0, 0);
    m_showGameConsoleCheck = new QCheckBox(tr("Показывать консоль игры"), serviceGroup);
    m_showGameConsoleCheck->setObjectName(QStringLiteral("showGameConsoleCheck"));
    m_showGameConsoleCheck->setCursor(Qt::PointingHandCursor);
    m_showGameConsoleCheck->setAccessibleName(m_showGameConsoleCheck->text());
    serviceLayout->addWidget(m_showGameConsoleCheck);
    m_repairButton =
        actionButton(QStringLiteral("Восстановить установку"), "repairButton", serviceGroup);
    m_repairButton->setToolTip(QStringLiteral("Проверить все файлы и переустановить повреждённые"));
    serviceLayout->addWidget(m_repairButton);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* apply = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    apply->setText(QStringLiteral("Применить"));
    cancel->setText(QStringLiteral("Отмена"));
    apply->setAccessibleName(apply->text());
    cancel->setAccessibleName(cancel->text());
    // Some desktop styles decorate dialog buttons with stock icons that clash with the theme.
    apply->setIcon(QIcon());
    cancel->setIcon(QIcon());

    paneLayout->addWidget(memoryGroup);
    paneLayout->addWidget(dataGroup);
    paneLayout->addWidget(serviceGroup);
    paneLayout->addStretch();
    layout->addWidget(scroller, 1);
    layout->addWidget(buttons);
    m_buttonBox = buttons;

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_repairButton, &QPushButton::clicked, this, &SettingsDialog::repairRequested);
    connect(m_openDataDirButton, &QPushButton::clicked, this,
            &SettingsDialog::openDataDirRequested);

    const QScreen* display = parent != nullptr && parent->screen() != nullptr
                                 ? parent->screen()
                                 : QGuiApplication::primaryScreen();
    if (display != nullptr)
        fitInto(display->availableGeometry().size());
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::fitInto(const QSize& available) {
    ensurePolished();
    m_settingsPane->ensurePolished();
    const QMargins margins = layout()->contentsMargins();
    const int wanted = margins.top() + m_settingsPane->sizeHint().height() + layout()->spacing() +
                       m_buttonBox->sizeHint().height() + margins.bottom();
    resize(width(), std::min(wanted, available.height()));
}

void SettingsDialog::setRamRange(int minimum, int maximum) {
    m_minRamSpin->setRange(minimum, maximum);
    m_maxRamSpin->setRange(minimum, maximum);
}

void SettingsDialog::setRamValues(int minValue, int maxValue) {
    m_minRamSpin->setValue(minValue);
    m_maxRamSpin->setValue(maxValue);
}

void SettingsDialog::setDataDir(const QString& path) {
    m_dataDirLabel->setText(QStringLiteral("Папка данных: ") + path);
}

int SettingsDialog::minRam() const {
    return m_minRamSpin->value();
}

int SettingsDialog::maxRam() const {
    return m_maxRamSpin->value();
}

void SettingsDialog::setShowGameConsole(bool shown) {
    m_showGameConsoleCheck->setChecked(shown);
}

bool SettingsDialog::showGameConsole() const {
    return m_showGameConsoleCheck->isChecked();
}

} // namespace orv::ui
