#pragma once
// What the compose window's panels ask of the window: its recipient list, its memo and the
// address book write-back.

#include <QString>

namespace hv::messaging {

// Drags between the panels and the recipient grid carry this format; the text names the source.
inline const QString RecipientDragFormat = QStringLiteral("application/x-hostvigil-recipient");
inline const QString DragFromSent = QStringLiteral("sent");
inline const QString DragFromContact = QStringLiteral("contact");
inline const QString DragFromGroup = QStringLiteral("group");

class TComposeHost {
public:
    virtual ~TComposeHost() = default;
    virtual bool AddRecipient(const QString &name, const QString &number) = 0;
    virtual void RefreshRecipients() = 0;
    // The memo takes the text (fitted as usual) and the focus.
    virtual void ReuseMessage(const QString &text) = 0;
    // Puts a number without a name into the address book through the contact dialog; on a save
    // the contact's name, the contact file written and the grids refreshed.
    virtual bool AddToAddressBook(const QString &number, QString &name) = 0;
    virtual QString Caption() const = 0;
};

} // namespace hv::messaging
