#pragma once
// One row of the QNStackState table: how one stack shows in one album, its
// pick there (albumPick; empty or NULL when none was chosen) and whether it
// is expanded (model flag 0x1000).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNAlbum;
class QNDatabase;

class QNStackState : public QNModel, public ZbModelQueries<QNStackState> {
public:
    PLATFORM_DECLARE_CLASS()
    using DatabasePtr = std::shared_ptr<QNDatabase>;

    static constexpr uint32_t kIsExpandedFlag = 0x1000;

    // initAsTemporaryInDatabase: a state with a new uuid, expanded, never stored.
    static std::shared_ptr<QNStackState> makeAsTemporaryInDatabase(const DatabasePtr& database);

    std::optional<std::string> stackUuid() const { return lockedGet(m_stackUuid); }
    std::optional<std::string> albumUuid() const { return lockedGet(m_albumUuid); }
    std::optional<std::string> albumPick() const { return lockedGet(m_albumPick); }
    bool isExpanded() const { return modelFlagForFlag(kIsExpandedFlag); }

    void cacheStackUuid(std::optional<std::string> v) { lockedSet(m_stackUuid, std::move(v)); }
    void cacheAlbumUuid(std::optional<std::string> v) { lockedSet(m_albumUuid, std::move(v)); }
    void cacheAlbumPick(std::optional<std::string> v) { lockedSet(m_albumPick, std::move(v)); }
    void cacheIsExpanded(bool v) { setModelFlagToForFlag(v, kIsExpandedFlag); }
    void _updateAlbum() {}

    // ---- Class side ----
    static std::optional<ZbModelSet> stackStatesForAlbum(const std::shared_ptr<QNAlbum>& album);
    static std::optional<ZbModelSet> stackStatesForStackUuidFromDatabase(const std::optional<std::string>& stackUuid, const DatabasePtr& database);
    static std::optional<ZbModelSet> stackStatesForStackUuidsInAlbum(const platform::Value& stackUuids, const std::shared_ptr<QNAlbum>& album);
    // The table declares no info-dictionary columns: always nothing.
    static std::optional<platform::Array> stackStateInfoDictionariesForAlbum(const std::shared_ptr<QNAlbum>& album);
    static std::shared_ptr<QNStackState> stackStateForAlbumUuidStackUuidForDatabase(const std::optional<std::string>& albumUuid,
                                                                                   const std::optional<std::string>& stackUuid,
                                                                                   const DatabasePtr& database);
    static std::shared_ptr<QNStackState> stackStateForAlbumStackUuid(const std::shared_ptr<QNAlbum>& album, const std::optional<std::string>& stackUuid);
    // Adds nothing in a read-only library: the existing state or nullptr.
    static std::shared_ptr<QNStackState> addStackStateForAlbumUuidStackUuidForDatabase(const std::optional<std::string>& albumUuid,
                                                                                      const std::optional<std::string>& stackUuid,
                                                                                      const DatabasePtr& database) {
        return stackStateForAlbumUuidStackUuidForDatabase(albumUuid, stackUuid, database);
    }
    static std::shared_ptr<QNStackState> addStackStateForAlbumStackUuid(const std::shared_ptr<QNAlbum>& album, const std::optional<std::string>& stackUuid) {
        return stackStateForAlbumStackUuid(album, stackUuid);
    }

private:
    std::optional<std::string> m_stackUuid;
    std::optional<std::string> m_albumUuid;
    std::optional<std::string> m_albumPick;
};

}  // namespace RM31_
