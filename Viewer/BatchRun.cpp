#include "BatchRun.h"

#include "BatchFigures.h"
#include "CommandLine.h"
#include "DecodedMemoryBudget.h"
#include "FileNameBytes.h"
#include "FormatString.h"
#include "ImageFolder.h"
#include "ImageList.h"
#include "ImageLoad.h"
#include "LocalFiles.h"
#include "PairErrorFigures.h"
#include "SphereStatistics.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace {

const char* const programName = "kestrova-viewer";

// The decoded pixels of an image of this size: RGBE, the larger of the two layouts a reader gives.
std::size_t decodedBytes(int width, int height) {
    return std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4;
}

// Names as given, each folder replaced by its images as the viewer lists them.
std::vector<std::string> filesOf(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const std::string& name : names) {
        const QString path = fileNameFromBytes(name);
        if (name == "-" || !isFolder(path)) {
            files.push_back(name);
            continue;
        }
        for (const QString& image : imagesInFolder(path))
            files.push_back(fileNameBytes(image));
    }
    return files;
}

// Decodes a file once the budget has room for its pixels (known from its header).
LoadedImage loadWithin(DecodedMemoryBudget::Reservation& reservation, const std::string& file) {
    DecodeControl control;
    control.checkSize = [&reservation](int width, int height) {
        reservation.resize(decodedBytes(width, height));
    };
    return loadImageFile(file, control);
}

// The line for a file that could not be read: the reader's words, or what ran out.
std::string failureText(const std::string& file, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ImageFileError& error) {
        return formatString("%s: %s\n", programName, error.what());
    } catch (const std::bad_alloc&) {
        return formatString("%s: %s: not enough memory to decode it\n", programName, printableText(file));
    } catch (const std::exception& error) {
        return formatString("%s: %s: %s\n", programName, printableText(file), error.what());
    }
}

// The line for a file read only in part (cut short), empty for a file read whole.
std::string damageText(const std::string& file, const DecodedImage& image) {
    return image.damage.empty()
               ? std::string()
               : formatString("%s: %s: %s\n", programName, printableText(file), image.damage);
}

// Lines as the files finish, written in the files' order; the progress on a terminal.
class OrderedOutput {
public:
    OrderedOutput(std::size_t fileCount, std::FILE* output, std::FILE* errors)
        : outcomes(fileCount), out(output), err(errors), progress(isatty(fileno(errors)) == 1) {}

    // A file's line of figures (empty when it could not be read) and its error line (empty when it was
    // read whole).
    void finish(std::size_t index, std::string line, std::string error) {
        const std::lock_guard<std::mutex> lock(mutex);
        outcomes[index] = Outcome{std::move(line), std::move(error)};
        ++finished;
        if (progress) std::fputs("\r\033[K", err);
        for (; written < outcomes.size() && outcomes[written]; ++written) {
            Outcome& outcome = *outcomes[written];
            std::fputs(outcome.line.c_str(), out);
            std::fputs(outcome.error.c_str(), err);
            anyFailed = anyFailed || !outcome.error.empty();
            outcome = {};
        }
        // A script reading the lines as they come sees each one at once.
        std::fflush(out);
        if (progress && finished < outcomes.size())
            std::fprintf(err, "%s: %zu of %zu files\r", programName, finished, outcomes.size());
        std::fflush(err);
    }

    bool failed() const { return anyFailed; }

private:
    struct Outcome {
        std::string line;
        std::string error;
    };

    std::mutex mutex;
    std::vector<std::optional<Outcome>> outcomes;
    std::size_t written = 0;
    std::size_t finished = 0;
    bool anyFailed = false;
    std::FILE* const out;
    std::FILE* const err;
    const bool progress;
};

// Threads joined by their owner.
class WorkerThreads {
public:
    WorkerThreads(unsigned count, const std::function<void()>& work) {
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back(work);
    }
    ~WorkerThreads() {
        for (std::thread& thread : threads)
            thread.join();
    }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

private:
    std::vector<std::thread> threads;
};

} // namespace

BatchRequest batchRequest(const CommandLineRequest& request) {
    BatchRequest batch;
    batch.figures = request.action == CommandLineRequest::Action::compare ? BatchRequest::Figures::error
                                                                          : BatchRequest::Figures::light;
    batch.reference = request.reference;
    batch.names = request.files;
    batch.json = request.json;
    batch.budgetBytes =
        request.memoryBudgetMiB ? std::size_t(*request.memoryBudgetMiB) << 20 : ImageList::defaultBudgetBytes;
    batch.threads = std::max(1u, std::thread::hardware_concurrency());
    return batch;
}

int runBatch(const BatchRequest& request, std::FILE* out, std::FILE* err) {
    const std::vector<std::string> files = filesOf(request.names);
    const bool light = request.figures == BatchRequest::Figures::light;
    DecodedMemoryBudget budget(request.budgetBytes);

    // The reference is decoded once and held, within the budget, while every file is compared with it.
    DecodedMemoryBudget::Reservation referenceReservation(budget);
    std::optional<LoadedImage> reference;
    if (!light) {
        try {
            reference = loadWithin(referenceReservation, request.reference);
            std::fputs(damageText(request.reference, reference->image).c_str(), err);
        } catch (...) {
            std::fputs(failureText(request.reference, std::current_exception()).c_str(), err);
            return 1;
        }
    }

    const auto write = [&](const FigureRecord& record) {
        return request.json ? jsonLine(record) : tsvLine(record);
    };
    if (!request.json) {
        const FigureRecord names = light ? lightFigureRecord({}, LoadedImage{}, nullptr)
                                         : errorFigureRecord({}, {}, ImageDifference{});
        std::fputs(tsvHeader(names).c_str(), out);
    }

    OrderedOutput output(files.size(), out, err);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const std::string& file = files[i];
            try {
                DecodedMemoryBudget::Reservation reservation(budget);
                const LoadedImage loaded = loadWithin(reservation, file);
                std::string line;
                if (light) {
                    // The same pass over the pixels as the overlay's figures, with the file's own layout.
                    const std::optional<SphereStatistics> sphere =
                        loaded.isHDR ? std::optional<SphereStatistics>(computeSphereStatistics(loaded.image))
                                     : std::nullopt;
                    line = write(lightFigureRecord(file, loaded, sphere ? &*sphere : nullptr));
                } else {
                    line = write(errorFigureRecord(file, request.reference,
                                                   pairErrorFigures(loaded.image, reference->image)));
                }
                // A file cut short has figures of what the window would show, but was not read whole.
                output.finish(i, std::move(line), damageText(file, loaded.image));
            } catch (...) {
                output.finish(i, {}, failureText(file, std::current_exception()));
            }
        }
    };
    {
        const unsigned threadCount = unsigned(
            std::min<std::size_t>(std::max(1u, request.threads), std::max<std::size_t>(files.size(), 1)));
        const WorkerThreads threads(threadCount, work);
    }

    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "%s: write error\n", programName);
        return 1;
    }
    return output.failed() || (reference && !reference->image.damage.empty()) ? 1 : 0;
}
