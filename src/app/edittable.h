#pragma once
// A table widget whose open cell editor can be finished from outside, so that a button or a key
// handled by the window takes the text being typed into account.

#include <QTableWidget>

namespace hv {

class TEditTable : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    // Commits and closes the open cell editor, if any.
    void FinishEdit();
};

} // namespace hv
