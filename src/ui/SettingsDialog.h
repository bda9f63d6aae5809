#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orv::ui {

class RamSpinBox;

// An optional group of files as the settings offer it: its name and what it brings (may be
// empty).
struct OptionalGroupItem {
    QString name;
    QString description;
};

// The modal settings: the two memory values (of one server, or the defaults for all), the data
// folder, the game console and a repair. It stores nothing; the controller fills it and writes
// the values back on acceptance. Acceptance is refused, with a message, while the minimum is above
// the maximum.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Set the range first: the spin boxes clamp every value into their current range. A value
    // above the range is shown as its maximum, with a message saying so.
    void setRamRange(int minimum, int maximum);
    void setRamValues(int minValue, int maxValue);
    // The values are this server's; a positive recommendation is shown with a button that puts
    // it back. Without this call the values are the defaults for every server.
    void setServer(const QString& name, int recommendedMb);
    void setDataDir(const QString& path);
    int minRam() const;
    int maxRam() const;
    void setShowGameConsole(bool shown);
    // Takes the height the settings need, but no more than `available`; what does not fit
    // scrolls, the Apply and Cancel buttons stay in view.
    void fitInto(const QSize& available);
    bool showGameConsole() const;

    // The server's own Java and extra JVM arguments, as the player typed them; shows the Java
    // section, which stays hidden without this call (no server selected).
    void setJavaSettings(const QString& javaPath, const QString& jvmArgs);
    QString javaPath() const;
    QString jvmArgs() const;
    // What the check of javaPath() found, shown beside the field. Apply is refused while the
    // typed path's check failed or has not answered yet.
    void setJavaCheck(bool ok, const QString& text);

    // One check box per offered group, ticked when in `enabled`; hidden when none is offered.
    void setOptionalGroups(const QStringList& offered, const QStringList& enabled);
    // The same, each group's description under its check box.
    void setOptionalGroups(const QList<OptionalGroupItem>& offered, const QStringList& enabled);
    QStringList enabledGroups() const;

    // The language setting: "system", "ru" or "en" (anything else shows as "system"). It takes
    // effect at the next start, as the dialog says.
    void setLanguage(const QString& language);
    QString language() const;

    // Refused, with a message, while the minimum is above the maximum, the JVM arguments cannot
    // be used, or the typed Java has not passed its check.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

signals:
    void repairRequested();
    void openDataDirRequested();
    // The Java path was edited or picked (trimmed); "" when cleared. The controller checks it and
    // answers with setJavaCheck.
    void javaPathChanged(QString path);

private:
    QWidget* m_settingsPane = nullptr;
    QWidget* m_buttonBox = nullptr;
    void refit();
    void useRecommendation();
    void onTypedAboveMaximum(const RamSpinBox& spin);
    void showMemoryMessage(const QString& text);
    QGroupBox* buildJavaGroup();
    QGroupBox* buildGroupsGroup();
    QGroupBox* buildLanguageGroup();
    void chooseJava();
    void onJavaPathEdited();
    bool checkJvmArgs();
    bool checkJava();
    void showJavaCheck(bool ok, const QString& text);
    void onJavaPathTyped(const QString& text);

    QLabel* m_serverLabel = nullptr;
    RamSpinBox* m_minRamSpin = nullptr;
    RamSpinBox* m_maxRamSpin = nullptr;
    QLabel* m_recommendedLabel = nullptr;
    QPushButton* m_recommendedButton = nullptr;
    QLabel* m_memoryMessageLabel = nullptr;
    int m_recommendedMb = 0;
    QSize m_available; // what the last fit was given
    QLabel* m_dataDirLabel = nullptr;
    QPushButton* m_openDataDirButton = nullptr;
    QCheckBox* m_showGameConsoleCheck = nullptr;
    QPushButton* m_repairButton = nullptr;
    QGroupBox* m_javaGroup = nullptr;
    QLineEdit* m_javaPathEdit = nullptr;
    QPushButton* m_chooseJavaButton = nullptr;
    QLabel* m_javaCheckLabel = nullptr;
    QLineEdit* m_jvmArgsEdit = nullptr;
    QLabel* m_jvmArgsMessageLabel = nullptr;
    QString m_checkedJavaPath; // the path the last javaPathChanged named
    enum class JavaCheck { Unasked, Pending, Passed, Failed };
    JavaCheck m_javaCheck = JavaCheck::Passed; // of m_checkedJavaPath
    QGroupBox* m_groupsGroup = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    QList<QCheckBox*> m_groupChecks;
    QList<QLabel*> m_groupDescriptions;
    QComboBox* m_languageCombo = nullptr;
};

} // namespace orv::ui
