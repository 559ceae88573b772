#pragma once
// An IPv4 address edit of four number fields 0-255 separated by dots. A blank field reads as 0,
// so the blank edit reads "0.0.0.0". The whole edit takes the focus colour while one of its fields
// has the focus.

#include <QFrame>
#include <QString>

#include <array>

class QLineEdit;

namespace hv::monitor {

class TIpEdit : public QFrame {
    Q_OBJECT
public:
    explicit TIpEdit(QWidget *parent = nullptr);

    QString text() const;
    // Empty (or blank) text empties every field; fields that are not numbers 0-255 stay empty.
    void setText(const QString &address);
    bool isBlank() const;
    QLineEdit *field(int index) const { return FFields[index]; }

signals:
    // After every change of a field, by the user or by setText (once per setText).
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fieldEdited(int index, const QString &value);
    void showFocus(bool focused);
    void moveTo(int index);
    // A whole dotted address pasted into a field fills all four.
    bool pasteAddress(const QString &text);

    std::array<QLineEdit *, 4> FFields{};
    bool FSetting = false;
    // The field that a full field moved on to: a dot typed right after the third digit only
    // confirms that move.
    int FSkippedTo = -1;
};

} // namespace hv::monitor
