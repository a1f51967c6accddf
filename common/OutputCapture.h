#pragma once

#include <QByteArray>
#include <QString>

// A child's output kept within bounds, so that a child printing without end cannot fill
// the memory: its first and last `keep` bytes in full, what lay between replaced by a line
// with an ellipsis. Cuts fall between UTF-8 characters.
class OutputCapture
{
public:
    explicit OutputCapture(qsizetype keep) : m_keep(keep) {}

    void Append(const char* data, qsizetype size);
    void Append(const QByteArray& data) { Append(data.constData(), data.size()); }
    QString Text() const;
    void Clear();

private:
    qsizetype m_keep;
    QByteArray m_head;
    QByteArray m_tail;
    bool m_cut = false;
};
