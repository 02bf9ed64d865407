#include "ImageList.h"

#include "DecodeControl.h"
#include "FileNameBytes.h"
#include "ImageLoad.h"
#include "Texture.h"
#include "Thumbnail.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <thread>

namespace {

// Four bytes a texel on the card, and a third more for the smaller levels.
std::size_t cardBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 * 4 / 3;
}

constexpr std::size_t maxRetiredLoads = 2;

constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();

// A neighbour's header shows an image larger than the room left for it: it is not loaded.
class LargerThanItsRoom : public std::runtime_error {
public:
    LargerThanItsRoom() : std::runtime_error("larger than the room left for it") {}
};

} // namespace

// One image on its way to the card: decoded on a thread of its own, then uploaded in slices on the GL
// thread. Destroying it cancels the decoding and waits for the thread: only done once the decoding has
// ended, or when the list goes.
class ImageList::Load {
public:
    Load(int imageIndex, const QString& name, LayerChoice layer, int maxTextureSize, std::size_t roomBytes,
         bool gainMapBase)
        : index(imageIndex), room(roomBytes),
          thread([this, fileName = fileNameBytes(name), layer, maxTextureSize, gainMapBase] {
              decode(fileName, layer, maxTextureSize, gainMapBase);
          }) {}
    ~Load() {
        cancel.store(true, std::memory_order_relaxed);
        thread.join();
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    bool decoded() const { return done.load(std::memory_order_acquire); }
    void cancelDecoding() { cancel.store(true, std::memory_order_relaxed); }
    // The bytes the image will take on the card, once its header is read; 0 before.
    std::size_t bytesOnCard() const { return headerBytes.load(std::memory_order_relaxed); }
    // Reading and decoding take most of a load; the upload the rest.
    double progress() const {
        return upload ? 0.8 + 0.2 * upload->progress() : 0.8 * decodeProgress.load(std::memory_order_relaxed);
    }

    // Follows the image when the list changes around it.
    int index;
    const std::size_t room;
    // Set by the worker before `done`, read by the GL thread after it; shared with the texture's
    // statistics worker.
    std::shared_ptr<const LoadedImage> image;
    std::shared_ptr<const Thumbnail> thumbnail;
    std::exception_ptr failure;
    // The upload, on the GL thread.
    std::unique_ptr<Texture> texture;
    std::unique_ptr<TextureUpload> upload;
    std::chrono::steady_clock::time_point uploadStart;

private:
    void decode(const std::string& fileName, const LayerChoice& layer, int maxTextureSize, bool gainMapBase) {
        try {
            DecodeControl control;
            control.layer = layer;
            control.gainMapBaseOnly = gainMapBase;
            // An image too large for the card is the file's limit here, told in plain words.
            control.checkSize = [this, &fileName, maxTextureSize](int w, int h) {
                try {
                    checkTextureSize(w, h, maxTextureSize);
                } catch (const std::runtime_error& tooLarge) {
                    throw ImageFileError(fileName, tooLarge.what());
                }
                headerBytes.store(cardBytes(w, h), std::memory_order_relaxed);
                if (cardBytes(w, h) > room) throw LargerThanItsRoom();
            };
            control.cancel = &cancel;
            control.progress = [this](double share) {
                decodeProgress.store(share, std::memory_order_relaxed);
            };
            image = std::make_shared<const LoadedImage>(loadImageFile(fileName, control));
            // Kept for the list of images, so that its thumbnail costs no decoding of its own.
            thumbnail = std::make_shared<const Thumbnail>(thumbnailOf(image->image, thumbnailSide));
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
    }

    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::atomic<double> decodeProgress{0};
    std::atomic<std::size_t> headerBytes{0};
    std::thread thread; // last: starts once everything above exists
};

ImageList::ImageList() = default;

// The retired loads are cancelled already; their threads are waited for as they go.
ImageList::~ImageList() {
    retireLoad();
}

void ImageList::retireLoad() {
    if (!load) return;
    if (!load->decoded()) {
        load->cancelDecoding();
        retiredLoads.push_back(std::move(load));
    }
    load.reset();
}

void ImageList::setFiles(const QStringList& files, int shown) {
    clear();
    names = files;
    textures.resize(static_cast<std::size_t>(names.size()));
    current = names.isEmpty() ? 0 : std::clamp(shown, 0, static_cast<int>(names.size()) - 1);
}

void ImageList::clear() {
    retireLoad();
    textures.clear();
    names.clear();
    liveNames.clear();
    failures.clear();
    reportedFailures.clear();
    knownBytes.clear();
    decodedThumbnails.clear();
    gainMapBases.clear();
    current = 0;
    reloadIndex = -1;
    pinnedIndex = -1;
    lastProgress = -1;
    awaitingShownStatistics = false;
}

int ImageList::step(int delta) {
    const int n = count();
    if (n > 0) moveTo(((current + delta) % n + n) % n);
    return current;
}

void ImageList::moveTo(int index) {
    if (index < 0 || index >= count() || index == current) return;
    current = index;
    lastProgress = -1;
    // A failure held while its file was being watched is reported when the user comes back to it.
    for (auto& [failedIndex, failure] : failures)
        failure.held = false;
}

LayerChoice ImageList::layerOf(const QString& name) const {
    const auto picked = pickedLayers.find(name);
    return picked != pickedLayers.end() ? picked->second : startLayer;
}

void ImageList::reloadCurrent(bool holdFailure) {
    if (current >= count() || isLive(current)) return;
    failures.erase(current);
    knownBytes.erase(names.at(current));
    reloadIndex = current;
    holdReloadFailure = holdFailure;
    if (load && load->index == current) retireLoad();
}

bool ImageList::shownAsGainMapBase() const {
    return current < count() && gainMapBases.count(names.at(current)) > 0;
}

void ImageList::showGainMapBase(bool base) {
    if (current >= count() || base == shownAsGainMapBase()) return;
    if (base)
        gainMapBases.insert(names.at(current));
    else
        gainMapBases.erase(names.at(current));
    reloadCurrent();
}

bool ImageList::releaseHeldFailure() {
    // A reload still in flight reports its failure at once.
    holdReloadFailure = false;
    const auto failure = failures.find(current);
    if (failure == failures.end() || !failure->second.held) return false;
    failure->second.held = false;
    return !failure->second.reported;
}

void ImageList::setPinned(int index) {
    pinnedIndex = index >= 0 && index < count() ? index : -1;
}

Texture* ImageList::pinnedTexture() const {
    if (pinnedIndex < 0 || static_cast<std::size_t>(pinnedIndex) >= textures.size()) return nullptr;
    return textures[static_cast<std::size_t>(pinnedIndex)].get();
}

Texture* ImageList::shownTexture() const {
    if (current < 0 || static_cast<std::size_t>(current) >= textures.size()) return nullptr;
    return textures[static_cast<std::size_t>(current)].get();
}

QString ImageList::shownError() const {
    const auto failure = failures.find(current);
    return failure == failures.end() ? QString() : failure->second.text;
}

bool ImageList::shownErrorIsProgramError() const {
    const auto failure = failures.find(current);
    return failure != failures.end() && failure->second.programError;
}

bool ImageList::takeUnreportedError() {
    const auto failure = failures.find(current);
    if (failure == failures.end() || failure->second.reported || failure->second.held) return false;
    failure->second.reported = true;
    reportedFailures[names.at(current)] = failure->second.text;
    return true;
}

int ImageList::addLive(const QString& name) {
    liveNames.insert(name);
    return addFile(name);
}

int ImageList::addFile(const QString& name) {
    if (const int listed = static_cast<int>(names.indexOf(name)); listed >= 0) return listed;
    names << name;
    textures.emplace_back();
    return count() - 1;
}

bool ImageList::isLive(int index) const {
    return index >= 0 && index < count() && liveNames.count(names.at(index)) > 0;
}

void ImageList::remove(int index) {
    if (index < 0 || index >= count()) return;
    liveNames.erase(names.at(index));
    QStringList kept = names;
    kept.removeAt(index);
    updateNames(kept);
}

void ImageList::updateNames(const QStringList& listedNames) {
    if (static_cast<std::size_t>(count()) != textures.size()) return;
    // Live images stay whatever the folder holds.
    QStringList newNames = listedNames;
    for (const QString& live : liveNames)
        if (!newNames.contains(live)) newNames << live;
    const QString shownName = names.value(current);
    std::vector<std::unique_ptr<Texture>> kept(static_cast<std::size_t>(newNames.size()));
    std::map<int, Failure> keptFailures;
    for (int i = 0; i < newNames.size(); ++i) {
        const int old = static_cast<int>(names.indexOf(newNames.at(i)));
        if (old < 0) continue;
        kept[static_cast<std::size_t>(i)] = std::move(textures[static_cast<std::size_t>(old)]);
        if (const auto failure = failures.find(old); failure != failures.end())
            keptFailures[i] = failure->second;
    }
    const QString pinnedName = pinnedIndex >= 0 ? names.value(pinnedIndex) : QString();
    pinnedIndex = pinnedName.isEmpty() ? -1 : static_cast<int>(newNames.indexOf(pinnedName));
    int shown = static_cast<int>(newNames.indexOf(shownName));
    if (shown < 0) shown = std::min(current, static_cast<int>(newNames.size()) - 1);
    // The load in flight goes on under its image's new index; it stops when its image left the list.
    if (load) {
        load->index = static_cast<int>(newNames.indexOf(names.value(load->index)));
        if (load->index < 0) retireLoad();
    }
    const QString reloadName = reloadIndex >= 0 ? names.value(reloadIndex) : QString();
    reloadIndex = reloadName.isEmpty() ? -1 : static_cast<int>(newNames.indexOf(reloadName));
    names = newNames;
    textures = std::move(kept);
    failures = std::move(keptFailures);
    current = std::max(shown, 0);
    lastProgress = -1;
}

QString ImageList::failureText(int index) const {
    const auto failure = failures.find(index);
    return failure == failures.end() ? QString() : failure->second.text;
}

double ImageList::loadProgress() const {
    return load ? load->progress() : 0;
}

std::shared_ptr<const Thumbnail> ImageList::decodedThumbnail(const QString& name) const {
    const auto found = decodedThumbnails.find(name);
    return found == decodedThumbnails.end() ? nullptr : found->second;
}

double ImageList::shownProgress() const {
    if (shownTexture() && reloadIndex != current) return 1;
    return load && load->index == current ? load->progress() : 0;
}

int ImageList::heldTextureCount() const {
    return static_cast<int>(
        std::count_if(textures.begin(), textures.end(), [](const auto& t) { return t != nullptr; }));
}

int ImageList::loadingIndex() const {
    return load ? load->index : -1;
}

bool ImageList::statisticsPending() const {
    return std::any_of(textures.begin(), textures.end(),
                       [](const auto& t) { return t && t->sphere && !t->sphere->finished(); });
}

bool ImageList::shownStatisticsPending() const {
    const Texture* shown = shownTexture();
    return shown && shown->sphere && !shown->sphere->finished();
}

bool ImageList::busy() const {
    if (load || !retiredLoads.empty() || statisticsPending() || awaitingShownStatistics) return true;
    const std::vector<int> wanted = wantedIndexes();
    for (const int index : wanted) {
        const bool held = textures[static_cast<std::size_t>(index)] != nullptr;
        if ((!held && failures.count(index) == 0 && !isLive(index)) || index == reloadIndex) return true;
    }
    // A texture no longer wanted is still to be released.
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i] && !isLive(static_cast<int>(i)) &&
            std::find(wanted.begin(), wanted.end(), static_cast<int>(i)) == wanted.end())
            return true;
    return false;
}

std::size_t ImageList::textureBytes(int index) const {
    const Texture* texture = textures[static_cast<std::size_t>(index)].get();
    return texture ? cardBytes(texture->width, texture->height) : 0;
}

std::size_t ImageList::expectedBytes(int index, std::size_t guess) const {
    if (textures[static_cast<std::size_t>(index)]) return textureBytes(index);
    const auto known = knownBytes.find(names.at(index));
    return known != knownBytes.end() ? known->second : guess;
}

std::vector<int> ImageList::wantedIndexes() const {
    const int n = count();
    if (n == 0 || static_cast<std::size_t>(n) != textures.size()) return {};
    std::vector<int> wanted{current};
    // While the shown image's size is not known, it is taken to be as large as the largest held, so that
    // the image the user left is not kept beside the one on its way.
    std::size_t largestHeld = 0;
    for (int index = 0; index < n; ++index)
        largestHeld = std::max(largestHeld, textureBytes(index));
    const std::size_t shownBytes = expectedBytes(current, largestHeld);
    std::size_t total = shownBytes;
    // The pinned image is held whatever the budget; it still counts against what the neighbours get.
    if (pinnedIndex >= 0 && pinnedIndex < n && pinnedIndex != current) {
        wanted.push_back(pinnedIndex);
        total += expectedBytes(pinnedIndex, shownBytes);
    }
    // A neighbour of unknown size is tried: its load stops at the header when it does not fit.
    for (const int delta : {1, -1}) {
        const int index = ((current + delta) % n + n) % n;
        if (std::find(wanted.begin(), wanted.end(), index) != wanted.end()) continue;
        const std::size_t bytes = expectedBytes(index, 0);
        if (total + bytes > budgetBytes) continue;
        total += bytes;
        wanted.push_back(index);
    }
    return wanted;
}

std::size_t ImageList::roomFor(int index, const std::vector<int>& wanted) const {
    if (index == current || index == pinnedIndex) return noLimit;
    std::size_t others = 0;
    for (const int other : wanted)
        if (other != index) others += expectedBytes(other, 0);
    return others >= budgetBytes ? 0 : budgetBytes - others;
}

void ImageList::releaseUnwanted(const std::vector<int>& wanted) {
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i] && !isLive(static_cast<int>(i)) &&
            std::find(wanted.begin(), wanted.end(), static_cast<int>(i)) == wanted.end()) {
            textures[i].reset();
            ++texturesReleased;
        }
}

void ImageList::finishLoad() {
    Failure failure;
    try {
        std::rethrow_exception(load->failure);
    } catch (const DecodeCancelled&) {
        load.reset();
        return;
    } catch (const LargerThanItsRoom&) {
        knownBytes[names.at(load->index)] = load->bytesOnCard();
        load.reset();
        return;
    } catch (const ImageFileError& error) {
        failure.text = escapedFileName(fileNameFromBytes(error.reason()));
    } catch (const std::bad_alloc&) {
        failure.text = QStringLiteral("There is not enough memory to hold this image.");
    } catch (const std::exception& error) {
        failure.text = QString::fromStdString(error.what());
        failure.programError = true;
    }
    if (load->index == reloadIndex) {
        failure.held = holdReloadFailure;
        reloadIndex = -1;
    }
    // A reload that fails the same way as the failure already reported for this file stays quiet.
    const QString& name = names.at(load->index);
    const auto reported = reportedFailures.find(name);
    failure.reported = reported != reportedFailures.end() && reported->second == failure.text;
    failures[load->index] = failure;
    load.reset();
}

void ImageList::startNextLoad(const std::vector<int>& wanted, int maxTextureSize) {
    const auto needs = [&](int index) {
        return index == reloadIndex || (!textures[static_cast<std::size_t>(index)] &&
                                        failures.count(index) == 0 && !isLive(index));
    };
    // Neighbours only once the shown image is on the card (or has failed). No decode while the pixels of
    // another image are still held for its statistics: one decoded image at a time.
    if (statisticsPending()) return;
    // Cancelled decodes that cannot stop at once (a PNG, a reader waiting for a pipe) finish beside the
    // new one; a few at most, so that quick steps do not pile them up.
    if (retiredLoads.size() >= maxRetiredLoads) return;
    const bool shownSettled = !needs(current);
    for (const int index : wanted) {
        if (index != current && !shownSettled) break;
        if (needs(index)) {
            load = std::make_unique<Load>(index, names.at(index), layerOf(names.at(index)), maxTextureSize,
                                          roomFor(index, wanted), gainMapBases.count(names.at(index)) > 0);
            ++loadsStarted;
            return;
        }
    }
}

bool ImageList::pump(std::chrono::milliseconds sliceTime, int maxTextureSize) {
    // Textures placed by hand without their names are left alone.
    if (static_cast<std::size_t>(count()) != textures.size()) return false;
    const auto deadline = std::chrono::steady_clock::now() + sliceTime;
    bool changed = false;
    // Once its header is read, an image counts at its real size.
    if (load && load->bytesOnCard() > 0) knownBytes[names.at(load->index)] = load->bytesOnCard();
    const std::vector<int> wanted = wantedIndexes();
    if (load) {
        const bool stillWanted = std::find(wanted.begin(), wanted.end(), load->index) != wanted.end();
        const bool shownWaiting = load->index != current && !shownTexture() && failures.count(current) == 0;
        if (!stillWanted || shownWaiting) retireLoad();
    }
    retiredLoads.erase(std::remove_if(retiredLoads.begin(), retiredLoads.end(),
                                      [](const auto& retired) { return retired->decoded(); }),
                       retiredLoads.end());
    releaseUnwanted(wanted);

    if (load && load->decoded() && load->failure) {
        changed = load->index == current;
        finishLoad();
    }
    if (load && load->decoded() && !load->upload) {
        if (load->thumbnail) decodedThumbnails[names.at(load->index)] = load->thumbnail;
        try {
            // The diagnostic lines of an HDR load, on standard error as the file is read and then uploaded.
            if (load->image->isHDR) reportLoad(*load->image, std::cerr);
            load->uploadStart = std::chrono::steady_clock::now();
            load->texture = std::make_unique<Texture>();
            load->upload = startUpload(*load->texture, load->image, maxTextureSize,
                                       TextureUpload::Storage::OnWorkerThread, statisticsStart);
        } catch (...) {
            load->failure = std::current_exception();
            changed = load->index == current;
            finishLoad();
        }
    }
    while (load && load->upload && std::chrono::steady_clock::now() < deadline) {
        bool more = false;
        try {
            more = load->upload->step();
        } catch (...) {
            load->failure = std::current_exception();
            changed = changed || load->index == current;
            finishLoad();
            break;
        }
        // Nothing to do in this pass while the storage is made elsewhere.
        if (more && load->upload->waitingForStorage()) break;
        if (!more) {
            const int index = load->index;
            load->upload.reset();
            if (load->image->isHDR) {
                glFinish();
                reportUpload(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - load->uploadStart)
                        .count(),
                    load->texture->width, load->texture->height, std::cerr);
            }
            textures[static_cast<std::size_t>(index)] = std::move(load->texture);
            knownBytes[names.at(index)] = textureBytes(index);
            failures.erase(index);
            // Broken again after this, the file is reported again.
            reportedFailures.erase(names.at(index));
            if (index == reloadIndex) reloadIndex = -1;
            load.reset();
            changed = changed || index == current;
        }
    }
    if (!load) startNextLoad(wanted, maxTextureSize);
    // The shown image's light figures have arrived (perhaps between two passes).
    const bool figuresPending = shownStatisticsPending();
    if (awaitingShownStatistics && !figuresPending) changed = true;
    awaitingShownStatistics = figuresPending;

    const double progress = shownProgress();
    // Whole per cent steps are enough for the progress bar.
    if (static_cast<int>(progress * 100) != static_cast<int>(lastProgress * 100)) changed = true;
    lastProgress = progress;
    return changed;
}
