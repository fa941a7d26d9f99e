#pragma once
// The application's preferences page: launch at login, the application's
// name and version, the privacy note and the link to Orvane.

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;

namespace vantrel {
class AppModel;
}

namespace vantrel::views {

class LabelButton;
class TextLabel;

// The address of Orvane's demo: the French page when the first of
// `preferredLanguages` that the program has a string table for (`tables`)
// is exactly "fr", the default page otherwise.
std::string orvaneDemoURL(const std::vector<std::string>& preferredLanguages, const std::vector<std::string>& tables);
// The same for the user's languages and the program's tables.
std::string orvaneDemoURL();

// Where the user allows the program to start at login: the folder of the
// desktop's autostart entries.
std::string loginItemsFolder();

class PreferencesView : public QWidget {
    Q_OBJECT
public:
    // Reads the login registration at once: each new page shows it afresh.
    explicit PreferencesView(AppModel& model, QWidget* parent = nullptr);
    void sync();

    int loginStatus() const { return status; }
    const std::optional<QString>& loginError() const { return error; }

    QCheckBox* loginToggle() const { return toggle; }
    TextLabel* approvalNote() const { return approval; }
    QAbstractButton* loginSettingsButton() const;
    TextLabel* errorLabel() const { return errorText; }
    TextLabel* versionLabel() const { return version; }
    QAbstractButton* promotionLink() const { return promotion; }
    // The page's heading, which takes the focus when the page opens.
    TextLabel* headingLabel() const { return title; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void switchLogin(bool on);
    void readStatus();

    AppModel& model;
    int status = 0;
    std::optional<QString> error;

    TextLabel* title;
    QCheckBox* toggle;
    TextLabel* approval;
    LabelButton* openSettings;
    TextLabel* errorText;
    TextLabel* version;
    TextLabel* privacy;
    QAbstractButton* promotion;
};

}  // namespace vantrel::views
