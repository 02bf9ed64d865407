#pragma once

#include <GL/glew.h>

#include "ImageLayers.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Texture;
struct Thumbnail;

// The images the viewer has open, and where each one's life begins and ends: the list of names, the
// textures held on the card (the shown image and, within a memory budget, its neighbours), and the one
// background load in flight. Files are read and decoded on a worker thread; the GL thread uploads the
// result in slices from pump(), so frames keep coming while a file loads. The image the user is on is
// always loaded first; a load that is no longer wanted is cancelled.
class ImageList {
public:
    // A sensible default for most machines: an 8192 x 4096 panorama takes about 170 MiB on the card.
    static constexpr std::size_t defaultBudgetBytes = std::size_t(1024) << 20;

    ImageList();
    // Cancels the loads still decoding and waits for their threads (every reader stops soon after it is
    // cancelled, even one waiting for a pipe). The textures must be released with their GL context
    // current (clear() first, as the widget does).
    ~ImageList();
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // Replaces the list; nothing is held until pump() loads it. Releases every texture (GL context current).
    void setFiles(const QStringList& names, int current);
    // Releases every texture and forgets the list (GL context current).
    void clear();
    int count() const { return static_cast<int>(names.size()); }
    // Moves to another image of the list (wrapping); returns the new index.
    int step(int delta);
    void moveTo(int index);
    // Loads the shown image again in the background; it stays shown until the new one is ready. A failure
    // the same as the one already reported for it is not reported again (a file that stays broken). With
    // holdFailure (a watched file rewritten), a failure waits for releaseHeldFailure() before it is
    // reported: the writer may only have paused.
    void reloadCurrent(bool holdFailure = false);
    // The shown image's held failure, or that of its reload still in flight, may be reported now; true when
    // one is to be reported now.
    bool releaseHeldFailure();
    // The list becomes newNames (a watched folder changed): images keep their textures and failures by
    // name, the shown image stays shown, or its neighbour in the new list when it left.
    void updateNames(const QStringList& newNames);

    // Appends a file to the list (nothing is held until pump() loads it); returns its index, that of the
    // file already listed if it is.
    int addFile(const QString& name);
    // Images no file holds (made over the live channel), appended under their names: their textures are
    // the caller's to set and replace, the list never loads nor releases them. Returns the index (that of
    // the image already listed under this name, if any).
    int addLive(const QString& name);
    bool isLive(int index) const;
    // Takes an image out of the list; the shown one moves to its neighbour when it was this one.
    void remove(int index);
    // Whether the shown image is asked for as the SDR base of its gain map, without the map (a choice
    // kept per image by name); changing it loads the image again, as reloadCurrent does.
    bool shownAsGainMapBase() const;
    void showGainMapBase(bool base);

    // The shown image on the card, or null while it loads or when it failed.
    Texture* shownTexture() const;
    // Why the shown image could not be loaded (empty when it did not fail); isProgramError tells a
    // failure of the program (the graphics card) from a fault of the file.
    QString shownError() const;
    bool shownErrorIsProgramError() const;
    // True once: the shown image's failure is to be reported now (each failure is reported once).
    bool takeUnreportedError();
    // How much of the shown image has been read and uploaded, from 0 to 1.
    double shownProgress() const;
    // Why image `index` could not be loaded; empty when it did not fail (or was not tried).
    QString failureText(int index) const;
    // How much of the load in flight (loadingIndex()) is done, from 0 to 1; 0 when none is.
    double loadProgress() const;
    // A small picture of a decoded image, made from its pixels on the decoding thread; null for an image
    // not decoded since the list was made.
    std::shared_ptr<const Thumbnail> decodedThumbnail(const QString& name) const;
    // Textures held, the shown one included.
    int heldTextureCount() const;
    // Keeps one image on the card whatever the budget (the reference of a comparison); -1: none.
    void setPinned(int index);
    int pinned() const { return pinnedIndex; }
    // The pinned image on the card, or null while it loads, failed, or when none is pinned.
    Texture* pinnedTexture() const;

    // Advances the background work on the GL thread (context current): takes a finished decode, uploads
    // slices for at most sliceTime, releases what is no longer wanted and starts the next load. Returns
    // true when what the view shows changed (an image became ready or failed, or the progress moved).
    bool pump(std::chrono::milliseconds sliceTime, int maxTextureSize);
    // Whether there is work that pump() would advance, or light figures still to come.
    bool busy() const;
    // Whether a held image's sphere statistics are still computing (its decoded pixels still held), and
    // the shown image's.
    bool statisticsPending() const;
    bool shownStatisticsPending() const;

    void setBudgetBytes(std::size_t bytes) { budgetBytes = bytes; }
    std::size_t budget() const { return budgetBytes; }
    // Loads started since the list was made, those stopped at the header because the image did not fit
    // included; and textures released because they were no longer wanted.
    int startedLoads() const { return loadsStarted; }
    // The light figures of each image uploaded from now on start once `start` is ready: tests hold them
    // back with it, as on a machine where they take longer than an upload.
    void holdStatisticsUntil(std::shared_future<void> start) { statisticsStart = std::move(start); }
    int releasedTextures() const { return texturesReleased; }
    // The image whose load is in flight (decoding or uploading), or -1.
    int loadingIndex() const;
    // Decodes cancelled (the user moved on) that have not ended yet, each on its own thread.
    int cancelledLoadsRunning() const { return static_cast<int>(retiredLoads.size()); }

    // The layer each image is shown in, by file name (picked in the Layer menu or with its keys); other
    // images are shown in startLayer (--layer), or by default in their file's own choice. A change takes
    // effect at the image's next load (reloadCurrent for the shown one).
    std::map<QString, LayerChoice> pickedLayers;
    LayerChoice startLayer;
    LayerChoice layerOf(const QString& name) const;

    // The list's state, under the names the widget uses: names[i] is shown through textures[i], which is
    // null while that image is not held. Both always have the same length; current indexes both.
    QStringList names;
    std::vector<std::unique_ptr<Texture>> textures;
    int current = 0;

private:
    struct Failure {
        QString text;
        bool programError = false;
        bool reported = false;
        bool held = false;
    };
    class Load;

    // Indexes to hold, the shown image first, then the pinned one, then its neighbours within the budget.
    std::vector<int> wantedIndexes() const;
    // The bytes image `index` takes or would take on the card: its texture's, else its size once a header
    // was read, else `guess`.
    std::size_t expectedBytes(int index, std::size_t guess) const;
    // How large image `index` may be on the card beside the others wanted (no limit for the shown and the
    // pinned image): a load stops at the header of an image larger than this.
    std::size_t roomFor(int index, const std::vector<int>& wanted) const;
    void releaseUnwanted(const std::vector<int>& wanted);
    // Stops the load in flight without waiting for it: a decode still running is cancelled and finishes
    // on its own thread, and is let go by a later pump().
    void retireLoad();
    void finishLoad();
    void startNextLoad(const std::vector<int>& wanted, int maxTextureSize);
    std::size_t textureBytes(int index) const;

    std::map<int, Failure> failures;
    std::set<QString> liveNames;
    // The bytes on the card of each image whose header has been read, by name, so that a neighbour that
    // does not fit is not loaded again and again.
    std::map<QString, std::size_t> knownBytes;
    // The failure last reported for each image, by name, so that the same one is not reported twice.
    std::map<QString, QString> reportedFailures;
    std::map<QString, std::shared_ptr<const Thumbnail>> decodedThumbnails;
    // The images shown as their gain maps' SDR bases, by name.
    std::set<QString> gainMapBases;
    std::unique_ptr<Load> load;
    // Cancelled loads whose decoding has not ended yet.
    std::vector<std::unique_ptr<Load>> retiredLoads;
    int reloadIndex = -1;
    bool holdReloadFailure = false;
    int pinnedIndex = -1;
    std::size_t budgetBytes = defaultBudgetBytes;
    double lastProgress = -1;
    int loadsStarted = 0;
    std::shared_future<void> statisticsStart;
    int texturesReleased = 0;
    // The shown image's figures were still computing at the last pump: the next one reports their arrival.
    bool awaitingShownStatistics = false;
};
