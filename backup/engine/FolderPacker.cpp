#include "FolderPacker.h"

#include "ZipPacker.h"

#include <QFile>
#include <QMutexLocker>

namespace qmbackup {

FolderPacker::FolderPacker(QString folder, QString archivePath, JobQueue& jobs)
    : m_folder(std::move(folder)), m_archive(std::move(archivePath)), m_zip(m_archive)
{
    if (m_zip.IsOpen())
        m_job = jobs.Submit([this](const JobStop&) { Drain(); });
}

FolderPacker::~FolderPacker()
{
    {
        QMutexLocker locker(&m_lock);
        m_bNoMore = true;
        m_queue.clear();
        m_changed.wakeAll();
    }
    m_job.Cancel();
    m_job.Wait();
    if (!m_bFinished) {
        m_zip.Close();
        QFile::remove(m_archive);
    }
}

void FolderPacker::Add(const QString& file)
{
    QMutexLocker locker(&m_lock);
    m_handedOver.insert(file);
    m_queue.append(file);
    m_changed.wakeAll();
}

void FolderPacker::Drain()
{
    QMutexLocker locker(&m_lock);
    for (;;) {
        while (m_queue.isEmpty() && !m_bNoMore)
            m_changed.wait(&m_lock);
        if (m_queue.isEmpty())
            return;
        const QString file = m_queue.takeFirst();
        locker.unlock();
        const bool added = m_zip.Add(file, EntryName(file));
        locker.relock();
        if (!added)
            m_failed.append(file);
    }
}

bool FolderPacker::Finish(const ZipPacker& packer, QString* message)
{
    if (!m_zip.IsOpen()) {
        *message = packer.CreateFailedText(m_archive);
        return false;
    }
    const QStringList files = ZipPacker::FilesOf(m_folder);
    {
        QMutexLocker locker(&m_lock);
        for (const QString& file : files) {
            if (!m_handedOver.contains(file))
                m_queue.append(file);
        }
        m_bNoMore = true;
        m_changed.wakeAll();
    }
    // A job the run's stop dropped before it began leaves the files to this thread.
    if (!m_job.Wait())
        Drain();
    m_bFinished = packer.Seal(&m_zip, m_archive, files, m_failed, message);
    return m_bFinished;
}

} // namespace qmbackup
