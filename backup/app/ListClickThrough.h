#pragma once

class QComboBox;

namespace qmbackup {

// A press beside the box's open list closes the list and goes on to the control under
// the pointer, as one click. Without it the window system spends that press on closing
// the list alone, and the click the user aimed at another control is lost.
void PassClicksBesideList(QComboBox* box);

} // namespace qmbackup
