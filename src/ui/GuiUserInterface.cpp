/*
 * Turns each question to the user into a dialog that opens without blocking and answers later
 * through a handler. Every path is the same: build a dialog as a child of the main window, hand it
 * to openAndAnswer, and translate how it ended into the caller's terms. Dialog classes are read
 * through their result or their own accessors, message boxes through the button that closed them.
 * Closing a question without choosing counts as the cautious answer. ShowText accepts an empty
 * handler; the other handlers are called untested and must be set.
 */
#include "ui/GuiUserInterface.h"

#include "platform/PlatformTexts.h"
#include "ui/ListErrorDialog.h"
#include "ui/LoginDialog.h"
#include "ui/SettingsDialog.h"
#include "ui/SystemTray.h"
#include "ui/TunnelDownDialog.h"
#include "ui/UpdateDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QWidget>

namespace {

// finished may come more than once (done() on a closed dialog): the answer must not.
template <class Dialog, class Handler>
void openAndAnswer(Dialog* dialog, Handler handler)
{
    // The dialog is both sender and context, so the handler lives no longer than it does. The
    // handler runs while finished is being emitted, when the dialog still exists and its fields
    // can be read; the pointer must not be kept beyond that.
    QObject::connect(
        dialog,
        &QDialog::finished,
        dialog,
        [dialog, handler = std::move(handler)](int result) { handler(dialog, result); },
        Qt::SingleShotConnection);
    // open() returns at once, so the handler has to own whatever it needs: the callers move their
    // std::function into it rather than refer to their parameters.
    dialog->open();
}

// Shared start of all the message boxes here. The caller may still adjust the box, for instance
// its default button, before passing it to openAndAnswer.
QMessageBox* makeMessageBox(QMessageBox::Icon icon,
                            const QString& caption,
                            const QString& text,
                            QMessageBox::StandardButtons buttons,
                            QWidget* parent)
{
    auto* box = new QMessageBox(icon, caption, text, buttons, parent);
    // A text may come from outside (ShowText): it is never read as markup.
    box->setTextFormat(Qt::PlainText);
    // The box frees itself after closing, so callers hold a plain pointer and never delete it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

// A message box wraps a wide text at half the screen's width, which breaks the text's own lines
// in two; its text label is as wide as the longest line instead.
void keepLinesWhole(QMessageBox* box)
{
    // The label is found by the name Qt gives it inside the box; if there is none, the text merely
    // wraps as usual. Size flags of 0 let line breaks count, so the width is that of the longest
    // line and not of the whole text in a row. The text must already be set.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setMinimumWidth(label->fontMetrics().size(0, box->text()).width());
    }
}

// The button that closed a box; a box closed otherwise counts as its escape button.
QMessageBox::StandardButton pressed(QMessageBox* box)
{
    // A message box finishes with a code for its button, not with Accepted or Rejected, so the
    // handlers ask the box and ignore the result. Escape on a Yes and No box gives No; where there
    // is a Cancel button it gives Cancel.
    return box->standardButton(box->clickedButton());
}

} // namespace

// The service is kept for the whole life of this object, and each login dialog gets its own copy.
GuiUserInterface::GuiUserInterface(QWidget* mainWindow, LoginCheck::Service service)
    : m_mainWindow(mainWindow)
    , m_service(std::move(service))
{
}

void GuiUserInterface::ShowMessage(StringId text, StringId caption, std::function<void()> closed)
{
    // Only looks up the two strings; the box and the treatment of an empty handler are those of
    // ShowText.
    ShowText(LoadString(text), LoadString(caption), std::move(closed));
}

void GuiUserInterface::ShowText(const QString& text, const QString& caption, std::function<void()> closed)
{
    // With OK as the single button there is nothing to tell apart: however the box closes, the
    // handler runs if there is one.
    QMessageBox* box = makeMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, m_mainWindow);
    openAndAnswer(box, [closed = std::move(closed)](QMessageBox*, int) {
        if (closed) {
            closed();
        }
    });
}

void GuiUserInterface::AskTunnelDown(std::function<void(TunnelDownAnswer)> answered)
{
    // The result is ignored because the dialog keeps the answer itself, which can say more than
    // accepted or rejected.
    openAndAnswer(new TunnelDownDialog(m_mainWindow),
                  [answered = std::move(answered)](TunnelDownDialog* dialog, int) { answered(dialog->Answer()); });
}

void GuiUserInterface::AskCredentials(const LoginForm& filledIn, std::function<void(std::optional<LoginForm>)> answered)
{
    // An accepted dialog hands over the form that passed its check, not whatever the edits hold by
    // then. A cancelled one gives nullopt, which cannot be mistaken for a form with empty fields.
    openAndAnswer(new LoginDialog(filledIn, m_service, m_mainWindow),
                  [answered = std::move(answered)](LoginDialog* dialog, int result) {
                      answered(result == QDialog::Accepted ? std::optional(dialog->CheckedForm()) : std::nullopt);
                  });
}

void GuiUserInterface::AskListError(std::function<void(bool retry)> answered)
{
    openAndAnswer(new ListErrorDialog(m_mainWindow), [answered = std::move(answered)](ListErrorDialog*, int result) {
        answered(result == QDialog::Accepted);
    });
}

void GuiUserInterface::AskCertificateRetry(std::function<void(bool retry)> answered)
{
    // Only Yes retries; No and closing the box both answer false.
    QMessageBox* box = makeMessageBox(QMessageBox::Question,
                                      Texts::DownloadingErrorCaption,
                                      Texts::CertificateDownloadFailed,
                                      QMessageBox::Yes | QMessageBox::No,
                                      m_mainWindow);
    openAndAnswer(box, [answered = std::move(answered)](QMessageBox* closedBox, int) {
        answered(pressed(closedBox) == QMessageBox::Yes);
    });
}

void GuiUserInterface::OfferUpdate(std::function<void(bool accepted)> answered)
{
    openAndAnswer(new UpdateDialog(m_mainWindow), [answered = std::move(answered)](UpdateDialog*, int result) {
        answered(result == QDialog::Accepted);
    });
}

void GuiUserInterface::AskSettings(const SettingsForm& filledIn,
                                   std::function<void(std::optional<SettingsForm>)> answered)
{
    // Whether there is a system tray is asked anew each time the dialog opens. As with the
    // credentials, nullopt means cancelled, so the caller can leave its settings alone.
    openAndAnswer(new SettingsDialog(filledIn, m_mainWindow, SystemTray::Available()),
                  [answered = std::move(answered)](SettingsDialog* dialog, int result) {
                      answered(result == QDialog::Accepted ? std::optional(dialog->Form()) : std::nullopt);
                  });
}

void GuiUserInterface::AskOpenVpnLaunch(std::function<void(bool launch)> answered)
{
    QMessageBox* box = makeMessageBox(QMessageBox::Warning,
                                      QStringLiteral("Power-Users Warning"),
                                      PlatformTexts::Current().openVpnWarning,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                      m_mainWindow);
    // Enter pressed without reading must not launch anything, hence No as the default. No and
    // Cancel both answer false.
    box->setDefaultButton(QMessageBox::No);
    // This has to come before the box opens, so that it is laid out with the wider label.
    keepLinesWhole(box);
    openAndAnswer(box, [answered = std::move(answered)](QMessageBox* closedBox, int) {
        answered(pressed(closedBox) == QMessageBox::Yes);
    });
}

void GuiUserInterface::CloseMainWindow()
{
    // close() only sends the window a close event, which the window may still turn down; nothing
    // here waits for it or looks at the outcome.
    m_mainWindow->close();
}

void GuiUserInterface::AskExtensionRemoval(std::function<void(bool remove)> answered)
{
    QMessageBox* box = makeMessageBox(QMessageBox::Question,
                                      Texts::ExtensionUninstallationCaption,
                                      Texts::ExtensionRemovalQuestion,
                                      QMessageBox::Yes | QMessageBox::No,
                                      m_mainWindow);
    // Enter alone keeps the extension.
    box->setDefaultButton(QMessageBox::No);
    openAndAnswer(box, [answered = std::move(answered)](QMessageBox* closedBox, int) {
        answered(pressed(closedBox) == QMessageBox::Yes);
    });
}

void GuiUserInterface::AskCloseFirefox(Task task, std::function<void(bool closed)> answered)
{
    // The task chooses only the wording; the buttons and the meaning of the answer are the same
    // for both. Whatever is not Install gets the uninstallation texts.
    const bool install = task == Task::Install;
    // OK looks again once the user has closed Firefox; Cancel leaves everything as it is.
    QMessageBox* box =
        makeMessageBox(QMessageBox::Warning,
                       install ? Texts::ExtensionInstallErrorCaption : Texts::ExtensionUninstallationCaption,
                       install ? Texts::CloseFirefoxBeforeInstall : Texts::CloseFirefoxBeforeUninstall,
                       QMessageBox::Ok | QMessageBox::Cancel,
                       m_mainWindow);
    openAndAnswer(box, [answered = std::move(answered)](QMessageBox* closedBox, int) {
        answered(pressed(closedBox) == QMessageBox::Ok);
    });
}

void GuiUserInterface::AskDeleteReadOnly(const QString& fileName,
                                         std::function<void(DirectoryRemover::Answer)> answered)
{
    // The file name goes into the text as it is. As the box shows plain text, a name with angle
    // brackets or an ampersand appears unchanged.
    QMessageBox* box = makeMessageBox(QMessageBox::Question,
                                      Texts::ReadOnlyQuestionCaption,
                                      Texts::ReadOnlyQuestion.arg(fileName),
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                      m_mainWindow);
    openAndAnswer(box, [answered = std::move(answered)](QMessageBox* closedBox, int) {
        // No and Cancel stay separate answers here, unlike in the yes or no questions above.
        // Everything but Yes and No, closing the box included, ends as Cancel.
        switch (pressed(closedBox)) {
        case QMessageBox::Yes:
            return answered(DirectoryRemover::Answer::Yes);
        case QMessageBox::No:
            return answered(DirectoryRemover::Answer::No);
        default:
            return answered(DirectoryRemover::Answer::Cancel);
        }
    });
}
