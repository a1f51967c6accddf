#pragma once

#include "JobQueue.h"
#include "ZipWriter.h"

#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QWaitCondition>

#include <vector>

namespace qmbackup {

class ZipPacker;

// Packs a folder into a new archive while the folder is still being filled: each file
// handed over, complete, is compressed by a job of the run, so that packing goes on beside
// the dumps instead of after them. Two jobs deflate files at once, each into a work file
// beside the archive, and add them to the archive as they are, in the order finished. A
// stop of the run does not cut it: a stopped run still packs what it saved.
class FolderPacker
{
public:
    FolderPacker(QString folder, QString archivePath, JobQueue& jobs);
    // Ends the job; an archive not finished is removed.
    ~FolderPacker();
    FolderPacker(const FolderPacker&) = delete;
    FolderPacker& operator=(const FolderPacker&) = delete;

    // A complete file of the folder.
    void Add(const QString& file);
    // Adds every file of the folder not handed over, closes the archive and reads it
    // back (ZipPacker::Seal). True only when the archive holds exactly the folder's files
    // and reads back whole (half of it in a job of the run); otherwise *message names the failure (the create
    // text or one line per file) and the archive is removed.
    bool Finish(const ZipPacker& packer, QString* message);

    // The jobs that deflate at once.
    static constexpr int kDeflateJobs = 2;

private:
    // Compresses the files handed over until no more come; `job` names its work file.
    void Drain(int job);

    const QString m_folder;
    const QString m_archive;
    ZipWriter m_zip;
    JobQueue& m_runJobs;
    QMutex m_zipLock; // one entry is written at a time
    std::vector<Job<void>> m_jobs;

    QMutex m_lock;
    QWaitCondition m_changed;
    QStringList m_queue;
    QSet<QString> m_handedOver;
    QStringList m_failed;
    bool m_bNoMore = false;
    bool m_bFinished = false;
};

} // namespace qmbackup
