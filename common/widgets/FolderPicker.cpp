#include "FolderPicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

QString CFolderPicker::Browse(const QString& startFolder)
{
    if (!m_pOwner)
        m_pOwner = QApplication::activeWindow();
    const QString title = Title(m_pTable);
    const QString start = StartFolder(startFolder);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    // Files are listed too only for the folders-and-files kind.
    if (m_nType == 3)
        options = {};
    QFileDialog dialog(m_pOwner, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(options);
    // Names only: the detail view's type and date columns were cut off at the dialog's size.
    dialog.setViewMode(QFileDialog::List);
    const QString chosen = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    return Finish(chosen);
}

QString CFolderPicker::BrowseForEdit(QLineEdit* edit)
{
    if (!m_pOwner && edit)
        m_pOwner = edit->window();
    const QString start = (edit && m_strName.isEmpty()) ? edit->text() : QString();
    const QString chosen = Browse(start);
    if (!chosen.isEmpty() && edit)
        edit->setText(chosen);
    return chosen;
}
