/*
 * Runs one worker thread that takes file names from a queue and stores a result for each, either a
 * thumbnail or an error text. Callers queue names and look results up under one mutex, which the
 * worker releases while it reads a file, so neither side waits for decoding. Names are not removed
 * from the asked set when they are done, which keeps a file from being read twice.
 */
#include "ThumbnailMaker.h"

#include "DecodeControl.h"
#include "FileNameBytes.h"
#include "ImageLoad.h"
#include "Thumbnail.h"

#include <algorithm>
#include <exception>
#include <new>

ThumbnailMaker::ThumbnailMaker() : thread([this] { work(); }) {}

ThumbnailMaker::~ThumbnailMaker() {
    {
        // Set under the mutex, so the worker cannot test its wait condition, miss the flag and
        // then sleep through the notification.
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    // Reaches a decode in progress through its DecodeControl; the stopping flag is looked at only
    // between files.
    cancel.store(true, std::memory_order_relaxed);
    wake.notify_all();
    thread.join();
}

void ThumbnailMaker::request(const QString& name, bool urgent) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (results.count(name)) return;
        if (!asked.insert(name).second) {
            if (!urgent) return;
            // Asked before but not made yet: moved to the front.
            const auto queued = std::find(queue.begin(), queue.end(), name);
            // Asked for but no longer queued means that the worker is on it now, so there is
            // nothing left to move.
            if (queued == queue.end()) return;
            queue.erase(queued);
        }
        if (urgent)
            queue.push_front(name);
        else
            queue.push_back(name);
    }
    wake.notify_one();
}

std::shared_ptr<const ThumbnailMaker::Result> ThumbnailMaker::result(const QString& name) const {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = results.find(name);
    return found == results.end() ? nullptr : found->second;
}

int ThumbnailMaker::waiting() const {
    const std::lock_guard<std::mutex> lock(mutex);
    // asked keeps finished names too, so the difference is the queued files plus the one being
    // read: 5 asked with 2 results gives 3.
    return static_cast<int>(asked.size() - results.size());
}

void ThumbnailMaker::work() {
    for (;;) {
        QString name;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            name = queue.front();
            queue.pop_front();
        }
        auto result = std::make_shared<Result>();
        try {
            DecodeControl control;
            control.cancel = &cancel;
            result->thumbnail = std::make_shared<const Thumbnail>(
                readThumbnail(fileNameBytes(name), thumbnailSide, control));
        } catch (const DecodeCancelled&) {
            // Only the destructor sets cancel, so the thread ends here without storing a result.
            return;
        } catch (const ImageFileError& error) {
            result->error = QString::fromStdString(error.reason());
        } catch (const std::bad_alloc&) {
            result->error = QStringLiteral("There is not enough memory to read this image.");
        } catch (const std::exception& error) {
            result->error = QString::fromStdString(error.what());
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            results[name] = std::move(result);
        }
        // Emitted after the result is stored and the lock released, so a slot called directly can
        // use result() without a deadlock.
        emit made(name);
    }
}
