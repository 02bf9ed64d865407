/*
 * Shows images that another program sends piece by piece, and carries out its requests to open,
 * reload and close images. The channel made by startLiveChannel hands each packet to
 * takeLivePacket, which changes the pixels in memory and notes the changed rectangles in the
 * image's LiveEntry. The timer's advanceLive then brings those rectangles to the card. Once an
 * image has been quiet for a while, a worker computes its figures and a second texture, uploaded
 * in slices, takes the place of the first. The update counters of the entry tell whether a result
 * still fits the pixels.
 */
#include "ViewerWidget.h"

#include "FileNameBytes.h"
#include "FormatString.h"
#include "LiveState.h"
#include "LocalFiles.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Updates stop for this long before the figures are computed: a renderer between two passes.
constexpr std::chrono::milliseconds quietTime{300};
// How long a frame may spend uploading the texture with the figures.
constexpr std::chrono::milliseconds settleSlice{8};
// Changed rectangles kept apart in a frame; more are joined into the one that holds them all.
constexpr std::size_t maxChangedRects = 64;

void say(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// The smallest rectangle around all the given ones; the list must not be empty. {0, 0, 10, 10} and
// {20, 5, 10, 10} give {0, 0, 30, 15}, so pixels between them are sent again although unchanged.
PixelRect joined(const std::vector<PixelRect>& rects) {
    PixelRect all = rects.front();
    int right = all.x + all.width, bottom = all.y + all.height;
    for (const PixelRect& rect : rects) {
        all.x = std::min(all.x, rect.x);
        all.y = std::min(all.y, rect.y);
        right = std::max(right, rect.x + rect.width);
        bottom = std::max(bottom, rect.y + rect.height);
    }
    all.width = right - all.x;
    all.height = bottom - all.y;
    return all;
}

} // namespace

// The state and its timer are made once, so a second call replaces the channel but keeps the live
// images. The timer is not started here: packets that bring pixels start it. On failure no channel
// is left and liveChannel() returns null.
bool ViewerWidget::startLiveChannel(const QString& address) {
    if (!live) {
        live = std::make_unique<LiveState>();
        live->timer = new QTimer(this);
        live->timer->setInterval(15);
        connect(live->timer, &QTimer::timeout, this, &ViewerWidget::advanceLive);
    }
    live->channel = std::make_unique<LiveChannel>([this](LivePacket&& packet) { takeLivePacket(std::move(packet)); },
                                                  say);
    if (live->channel->listen(address)) return true;
    live->channel.reset();
    return false;
}

LiveChannel* ViewerWidget::liveChannel() const {
    return live ? live->channel.get() : nullptr;
}

// A packet that cannot be carried out is refused by throwing LivePacketError; the checks come
// before the list or the entries are changed.
void ViewerWidget::takeLivePacket(LivePacket&& packet) {
    if (!live) return;
    // Taken before a branch adds its image: the first image of an empty list is shown even if the
    // packet does not ask for focus.
    const bool listWasEmpty = images.count() == 0;
    // An image of the list by its name, a file's either as given or from the working directory.
    const auto listed = [this](const std::string& name) {
        const QString text = fileNameFromBytes(name);
        const int index = static_cast<int>(fileNames.indexOf(text));
        return index >= 0 ? index : static_cast<int>(fileNames.indexOf(absoluteFileName(text)));
    };
    const auto unknown = [](const std::string& name) {
        return LivePacketError(formatString("there is no image '%s'", name));
    };
    if (auto* created = std::get_if<LiveCreateImage>(&packet)) {
        // The size limit is asked of the card, so it can be checked only once there is a context.
        if (isValid()) {
            makeCurrent();
            try {
                checkTextureSize(created->width, created->height, maxTextureSize());
            } catch (const std::runtime_error& tooLarge) {
                throw LivePacketError(tooLarge.what());
            }
        }
        const QString name = QString::fromStdString(created->name);
        auto entry = std::make_unique<LiveEntry>(*created);
        // Sent to the card whole by the next frame, black until tiles arrive.
        entry->changed.push_back({0, 0, created->width, created->height});
        entry->updates = 1;
        entry->lastUpdate = std::chrono::steady_clock::now();
        // A name already in use gets a new entry in place of the old one, whose pixels and pending
        // figures go with it.
        live->images[name] = std::move(entry);
        const int index = images.addLive(name);
        if (created->grabFocus || listWasEmpty) {
            boxForShownFailure = false;
            resetViewOnShow = true;
            showImageAt(index);
        }
        live->timer->start();
    } else if (auto* updated = std::get_if<LiveUpdateImage>(&packet)) {
        const auto found = live->images.find(QString::fromStdString(updated->name));
        if (found == live->images.end()) throw unknown(updated->name);
        LiveEntry& entry = *found->second;
        const PixelRect rect = entry.image.apply(*updated);
        // An update that changed nothing leaves the counter and the quiet time alone, but may
        // still bring its image to the front below.
        if (rect.width > 0 && rect.height > 0) {
            entry.changed.push_back(rect);
            // The 65th rectangle collapses the list into one, which bounds the number of uploads
            // in a frame.
            if (entry.changed.size() > maxChangedRects) entry.changed = {joined(entry.changed)};
            ++entry.updates;
            entry.lastUpdate = std::chrono::steady_clock::now();
            live->timer->start();
        }
        if (updated->grabFocus) showImageAt(images.addLive(found->first));
    } else if (auto* opened = std::get_if<LiveOpenImage>(&packet)) {
        const QString file = fileNameFromBytes(opened->path);
        if (!fileExists(file)) throw LivePacketError(formatString("there is no file '%s'", opened->path));
        int index = listed(opened->path);
        if (index < 0) index = images.addFile(absoluteFileName(file));
        if (opened->grabFocus || listWasEmpty) {
            boxForShownFailure = false;
            // With other images already listed the view is left as it is, unlike for a newly
            // created live image.
            if (listWasEmpty) resetViewOnShow = true;
            showImageAt(index);
        }
        loadTimer->start();
    } else if (auto* reloaded = std::get_if<LiveReloadImage>(&packet)) {
        const int index = listed(reloaded->name);
        if (index < 0) throw unknown(reloaded->name);
        // A live image has no file to read again: it is as its renderer last sent it.
        if (!images.isLive(index)) {
            if (reloaded->grabFocus) showImageAt(index);
            // Compared after showImageAt, which may have changed the shown image.
            if (index == currentIndex) {
                images.reloadCurrent();
            } else if (isValid()) {
                // Dropping the texture frees it on the card, which needs this widget's context to
                // be current.
                makeCurrent();
                textures[static_cast<std::size_t>(index)].reset();
            }
            loadTimer->start();
        }
    } else if (auto* closed = std::get_if<LiveCloseImage>(&packet)) {
        const int index = listed(closed->name);
        if (index < 0) throw unknown(closed->name);
        if (isValid()) makeCurrent();
        // The entry must go as well as the list's row: advanceLive adds every entry to the list
        // again, so a closed image would come back. The name is read before remove, while the
        // index still belongs to it. For an image from a file there is no entry and erase does
        // nothing.
        live->images.erase(fileNames.at(index));
        images.remove(index);
        if (images.count() > 0) adoptShownImage();
        loadTimer->start();
        update();
    } else if (!live->vectorGraphicsSaid) {
        live->vectorGraphicsSaid = true;
        say(QStringLiteral("Live channel: vector graphics are accepted and not shown"));
    }
}

// One tick of the live timer, for all live images in turn. Without a valid context nothing is done
// and the timer keeps running, so the changes wait in their entries.
void ViewerWidget::advanceLive() {
    if (!live || !isValid()) return;
    makeCurrent();
    const auto now = std::chrono::steady_clock::now();
    bool busy = false;
    for (auto& [name, entryPointer] : live->images) {
        LiveEntry& entry = *entryPointer;
        // Live images stay in the list when files are opened beside them.
        const int index = images.addLive(name);
        std::unique_ptr<Texture>& listed = textures[static_cast<std::size_t>(index)];
        const DecodedImage& pixels = entry.image.pixels();
        if (!entry.changed.empty() || !listed) {
            // New pixels make a half-uploaded settled texture out of date. The upload works on
            // that texture, so it is released first.
            entry.settledUpload.reset();
            entry.settledTexture.reset();
            // Rectangles can be replaced only in a texture made here from the live pixels. A
            // missing texture, or one swapped in with the figures, is first rebuilt whole, which
            // covers the changed rectangles too.
            if (!listed || !entry.levelZeroOnCard) {
                auto texture = std::make_unique<Texture>();
                TextureUpload upload(*texture, pixels.width, pixels.height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
                                     pixels.pixels.data(), maxTextureSize(), TextureUpload::Storage::OnCallingThread,
                                     true);
                while (upload.step()) {
                }
                listed = std::move(texture);
                entry.levelZeroOnCard = true;
                if (index == currentIndex) adoptShownImage();
            } else {
                for (const PixelRect& rect : entry.changed)
                    replaceRgbeRegion(*listed, rect, pixels.pixels.data());
            }
            entry.changed.clear();
            if (index == currentIndex) update();
        }
        // The figures on the card already belong to the latest update, so this image does not keep
        // the timer running.
        if (entry.settledUpdates == entry.updates) continue;
        busy = true;
        // One computation at a time for an image: none starts while another runs or its result is
        // being uploaded.
        if (!entry.snapshot.valid() && !entry.settledUpload && now - entry.lastUpdate >= quietTime) {
            entry.updatesInSnapshot = entry.updates;
            // The capture calls snapshot() on this thread before the worker starts, so the worker
            // never touches the entry, which later packets may change.
            entry.snapshot = std::async(std::launch::async, [loaded = entry.image.snapshot()]() mutable {
                addExposureStatistics(loaded);
                return std::make_shared<const LoadedImage>(std::move(loaded));
            });
        }
        // Waiting zero seconds only polls, so the tick does not block on the worker. get() then
        // leaves the future invalid, which lets a later snapshot start.
        if (entry.snapshot.valid() &&
            entry.snapshot.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            entry.settledImage = entry.snapshot.get();
            // Updates came while the figures were computed: they wait for the next quiet time.
            if (entry.updatesInSnapshot == entry.updates) {
                entry.settledTexture = std::make_unique<Texture>();
                entry.settledUpload = startUpload(*entry.settledTexture, entry.settledImage, maxTextureSize());
            } else {
                entry.settledImage.reset();
            }
        }
        // The slice is counted for each image separately, so several settling images can make a
        // tick longer than 8 ms.
        const auto deadline = std::chrono::steady_clock::now() + settleSlice;
        bool more = entry.settledUpload != nullptr;
        while (more && std::chrono::steady_clock::now() < deadline) {
            more = entry.settledUpload->step();
            // Stepping on while the storage is not ready would only use up the slice; the next
            // tick goes on from here.
            if (more && entry.settledUpload->waitingForStorage()) break;
        }
        if (entry.settledUpload && !more) {
            entry.settledUpload.reset();
            listed = std::move(entry.settledTexture);
            // The texture now listed came from the settled image, so the next change has to
            // rebuild it instead of replacing rectangles.
            entry.levelZeroOnCard = false;
            entry.settledUpdates = entry.updatesInSnapshot;
            if (index == currentIndex) adoptShownImage();
        }
    }
    // The sphere statistics of a settled image still computing: the loading's pump reports their arrival.
    if (images.busy()) loadTimer->start();
    // Every image is settled; the next packet that changes pixels starts the timer again.
    if (!busy) live->timer->stop();
}
