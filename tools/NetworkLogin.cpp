/*
 * Builds a login dialog on the heap, opens it without blocking, and passes the outcome to the
 * caller's callback once it closes. Both buttons lead to the dialog's finished signal, whose
 * handler is the one place that answers: nothing on cancel, the typed fields on acceptance.
 */
#include "tools/NetworkLogin.h"

#include "core/Lang.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace NetworkLogin {

void ask(const QString& message, const NetworkMount::Login& defaults, bool wantsDomain,
         std::function<void(std::optional<NetworkMount::Login>)> reply)
{
    auto* dialog = new QDialog;
    // The dialog has no parent and nobody keeps the pointer, so closing it is what frees it,
    // together with its fields.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Lang::text("Connect to server", "Connexion au serveur"));
    auto* form = new QFormLayout(dialog);
    auto* text = new QLabel(message.isEmpty() ? Lang::text("The server asks for a password.",
                                                           "Le serveur demande un mot de passe.")
                                              : message);
    text->setWordWrap(true);
    form->addRow(text);
    auto* user = new QLineEdit(defaults.user);
    form->addRow(Lang::text("User:", "Utilisateur :"), user);
    // Stays null when no domain is wanted; the handler below tests it and answers an empty domain.
    QLineEdit* domain = nullptr;
    if (wantsDomain) {
        domain = new QLineEdit(defaults.domain);
        form->addRow(Lang::text("Domain:", "Domaine :"), domain);
    }
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    form->addRow(Lang::text("Password:", "Mot de passe :"), password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The handler's captures are const copies, so the flag sits on the heap, where a second
    // finished signal still finds it set.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [=](int code) {
        if (std::exchange(*answered, true))
            return;
        if (code != QDialog::Accepted) {
            reply(std::nullopt);
            return;
        }
        reply(NetworkMount::Login{user->text(), domain ? domain->text() : QString(), password->text()});
        password->clear();
    });
    (defaults.user.isEmpty() ? user : password)->setFocus();
    dialog->open();
}

} // namespace NetworkLogin
