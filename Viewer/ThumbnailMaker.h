#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

struct Thumbnail;

// Makes the thumbnails of the list of images on a thread of its own, one file at a time, the urgent ones
// (the shown image) first: a JPEG decoded at a reduced scale, any other file only its header's size (its
// picture comes from its decoding by the image list). Each file is read once.
class ThumbnailMaker : public QObject {
    Q_OBJECT

public:
    struct Result {
        std::shared_ptr<const Thumbnail> thumbnail; // null when the file could not be read
        QString error;
    };

    ThumbnailMaker();
    // Stops the file being read and waits for the thread.
    ~ThumbnailMaker() override;
    ThumbnailMaker(const ThumbnailMaker&) = delete;
    ThumbnailMaker& operator=(const ThumbnailMaker&) = delete;

    // Asks for a file's thumbnail, once; an urgent request goes before all others, again when asked before.
    void request(const QString& name, bool urgent = false);
    // The file's result, or null while it is to come (or was never asked for).
    std::shared_ptr<const Result> result(const QString& name) const;
    // Files asked for whose result has not come yet.
    int waiting() const;

signals:
    // From the maker's thread: the result for a file has come.
    void made(const QString& name);

private:
    void work();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> queue;
    std::set<QString> asked;
    std::map<QString, std::shared_ptr<const Result>> results;
    bool stopping = false;
    std::atomic<bool> cancel{false};
    std::thread thread; // last: starts once everything above exists
};
