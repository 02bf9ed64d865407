#include "SharedContextJob.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <atomic>
#include <exception>
#include <stdexcept>

struct SharedContextJob::Parts {
    // The surface is made and destroyed on the calling thread, as Qt requires; the context moves to the
    // worker for the work and back to the calling thread after it.
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QThread> thread;
    std::atomic<bool> done{false};
    std::exception_ptr failure;
};

std::unique_ptr<SharedContextJob> SharedContextJob::start(std::function<void()> work) {
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!current || !QCoreApplication::instance()) return nullptr;
    auto parts = std::make_unique<Parts>();
    parts->surface.setFormat(current->format());
    parts->surface.create();
    parts->context.setFormat(current->format());
    parts->context.setShareContext(current);
    if (!parts->surface.isValid() || !parts->context.create() ||
        !QOpenGLContext::areSharing(&parts->context, current))
        return nullptr;

    Parts* shared = parts.get();
    QThread* caller = QThread::currentThread();
    parts->thread.reset(QThread::create([shared, caller, work = std::move(work)] {
        try {
            if (!shared->context.makeCurrent(&shared->surface))
                throw std::runtime_error("a GL context for background work could not be made current");
            work();
        } catch (...) {
            shared->failure = std::current_exception();
        }
        shared->context.doneCurrent();
        shared->context.moveToThread(caller);
        shared->done.store(true, std::memory_order_release);
    }));
    parts->context.moveToThread(parts->thread.get());
    parts->thread->start();
    return std::unique_ptr<SharedContextJob>(new SharedContextJob(std::move(parts)));
}

SharedContextJob::SharedContextJob(std::unique_ptr<Parts> jobParts) : parts(std::move(jobParts)) {}

// The worker's last write to the parts is `done`: reading it after the wait orders everything the worker
// did before what follows, also for tools that cannot see inside QThread::wait (ThreadSanitizer).
SharedContextJob::~SharedContextJob() {
    parts->thread->wait();
    (void)parts->done.load(std::memory_order_acquire);
}

bool SharedContextJob::finished() const {
    return parts->done.load(std::memory_order_acquire);
}

void SharedContextJob::finish() {
    parts->thread->wait();
    (void)parts->done.load(std::memory_order_acquire);
    if (parts->failure) std::rethrow_exception(parts->failure);
}
