/*
 * Holds one row's values behind locked getters and matching cache setters, and answers a few
 * questions from them. QNDetectedFaceEntity binds columns to the setters by address, so loading a
 * row fills the record through the cache methods, and callers read it through the getters. The
 * setters only replace the member in memory. Text and number objects can show that a value is
 * absent, while decimals and flags start at 0 and false.
 */
#pragma once
// One face found on a master (the QNDetectedFace table of Faces.db): its
// person key, corners, quality values and flags. Read-only.

#include <cstdint>
#include <optional>
#include <string>

#include "Geometry.h"
#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

// Members of an inline namespace are reachable without naming it, yet RM31_ becomes part of their
// linker names, so declarations and definitions must both sit inside it.
inline namespace RM31_ {

// Declared inside the same inline namespace, since a declaration outside it would name a different
// class. A forward declaration is enough for the shared_ptr return type of faceName.
class QNFaceName;

// The uuid and the database come from the base classes. ZbModelQueries is instantiated with the
// class itself, so that its static query functions belong to this record type.
class QNDetectedFace : public QNModel, public ZbModelQueries<QNDetectedFace> {
public:
    // The matching staticClass is defined in the .cpp file; a getter added below also has to be
    // listed there to be registered under its name.
    PLATFORM_DECLARE_CLASS()

    // The person of the same database with this face's key; nullptr without a key.
    std::shared_ptr<QNFaceName> faceName() const;
    // Whether the face also lies on the second master of a RAW+JPEG pair.
    bool isRawPlusJpeg() const { return altMasterUuid().has_value(); }
    // The axis-aligned box of the four corners, in the corners' units.
    platform::Rect detectedFaceUnitCropRect() const;
    // No key is ever allocated here.
    platform::Value newFaceKey() const { return platform::Value(); }
    std::string description() const override;

    // Getters return by value, so a caller keeps its result when a later cache call replaces the
    // member. An empty optional or a null Value means that no value is stored.
    std::optional<std::string> masterUuid() const { return lockedGet(m_masterUuid); }
    std::optional<std::string> altMasterUuid() const { return lockedGet(m_altMasterUuid); }
    platform::Value faceKey() const { return lockedGet(m_faceKey); }
    platform::Value correlatedFaceKey() const { return lockedGet(m_correlatedFaceKey); }
    std::optional<std::string> ownerServiceKey() const { return lockedGet(m_ownerServiceKey); }
    platform::Value faceIndex() const { return lockedGet(m_faceIndex); }
    // Plain doubles cannot show absence: a record that was never filled answers 0 here.
    double width() const { return lockedGet(m_width); }
    double height() const { return lockedGet(m_height); }
    double topLeftX() const { return lockedGet(m_topLeftX); }
    double topLeftY() const { return lockedGet(m_topLeftY); }
    double topRightX() const { return lockedGet(m_topRightX); }
    double topRightY() const { return lockedGet(m_topRightY); }
    double bottomLeftX() const { return lockedGet(m_bottomLeftX); }
    double bottomLeftY() const { return lockedGet(m_bottomLeftY); }
    double bottomRightX() const { return lockedGet(m_bottomRightX); }
    double bottomRightY() const { return lockedGet(m_bottomRightY); }
    double confidence() const { return lockedGet(m_confidence); }
    double sharpness() const { return lockedGet(m_sharpness); }
    double exposureValue() const { return lockedGet(m_exposureValue); }
    bool rejected() const { return lockedGet(m_rejected); }
    platform::Value faceCount() const { return lockedGet(m_faceCount); }
    bool ignore() const { return lockedGet(m_ignore); }
    platform::Value faceFlags() const { return lockedGet(m_faceFlags); }
    bool hasFaceTile() const { return lockedGet(m_hasFaceTile); }
    platform::Value tileFacePosition() const { return lockedGet(m_tileFacePosition); }
    double faceAngle() const { return lockedGet(m_faceAngle); }
    double faceDirectionAngle() const { return lockedGet(m_faceDirectionAngle); }
    double faceSkinScore() const { return lockedGet(m_faceSkinScore); }
    bool skippedInUnnamedFaces() const { return lockedGet(m_skippedInUnnamedFaces); }

    // The parameter types must suit the zbBind template that QNDetectedFaceEntity pairs with the
    // setter, for instance optional text for zbBindText and a Value for zbBindIntNumber. Arguments
    // come by value and are moved in where that spares a copy.
    void cacheMasterUuid(std::optional<std::string> v) { lockedSet(m_masterUuid, std::move(v)); }
    void cacheAltMasterUuid(std::optional<std::string> v) { lockedSet(m_altMasterUuid, std::move(v)); }
    void cacheFaceKey(platform::Value v) { lockedSet(m_faceKey, std::move(v)); }
    void cacheCorrelatedFaceKey(platform::Value v) { lockedSet(m_correlatedFaceKey, std::move(v)); }
    void cacheOwnerServiceKey(std::optional<std::string> v) { lockedSet(m_ownerServiceKey, std::move(v)); }
    void cacheFaceIndex(platform::Value v) { lockedSet(m_faceIndex, std::move(v)); }
    void cacheWidth(double v) { lockedSet(m_width, v); }
    void cacheHeight(double v) { lockedSet(m_height, v); }
    void cacheTopLeftX(double v) { lockedSet(m_topLeftX, v); }
    void cacheTopLeftY(double v) { lockedSet(m_topLeftY, v); }
    void cacheTopRightX(double v) { lockedSet(m_topRightX, v); }
    void cacheTopRightY(double v) { lockedSet(m_topRightY, v); }
    void cacheBottomLeftX(double v) { lockedSet(m_bottomLeftX, v); }
    void cacheBottomLeftY(double v) { lockedSet(m_bottomLeftY, v); }
    void cacheBottomRightX(double v) { lockedSet(m_bottomRightX, v); }
    void cacheBottomRightY(double v) { lockedSet(m_bottomRightY, v); }
    void cacheConfidence(double v) { lockedSet(m_confidence, v); }
    void cacheSharpness(double v) { lockedSet(m_sharpness, v); }
    void cacheExposureValue(double v) { lockedSet(m_exposureValue, v); }
    void cacheRejected(bool v) { lockedSet(m_rejected, v); }
    void cacheFaceCount(platform::Value v) { lockedSet(m_faceCount, std::move(v)); }
    void cacheIgnore(bool v) { lockedSet(m_ignore, v); }
    void cacheFaceFlags(platform::Value v) { lockedSet(m_faceFlags, std::move(v)); }
    void cacheHasFaceTile(bool v) { lockedSet(m_hasFaceTile, v); }
    void cacheTileFacePosition(platform::Value v) { lockedSet(m_tileFacePosition, std::move(v)); }
    void cacheFaceAngle(double v) { lockedSet(m_faceAngle, v); }
    void cacheFaceDirectionAngle(double v) { lockedSet(m_faceDirectionAngle, v); }
    void cacheFaceSkinScore(double v) { lockedSet(m_faceSkinScore, v); }
    void cacheSkippedInUnnamedFaces(bool v) { lockedSet(m_skippedInUnnamedFaces, v); }

private:
    std::optional<std::string> m_masterUuid;
    std::optional<std::string> m_altMasterUuid;
    // A Value rather than an integer, so that a face without a key differs from one with key 0;
    // faceName tests isNull for this.
    platform::Value m_faceKey;
    platform::Value m_correlatedFaceKey;
    std::optional<std::string> m_ownerServiceKey;
    platform::Value m_faceIndex;
    double m_width = 0;
    double m_height = 0;
    // The four corners are stored apart from width and height, and detectedFaceUnitCropRect uses
    // only the corners.
    double m_topLeftX = 0;
    double m_topLeftY = 0;
    double m_topRightX = 0;
    double m_topRightY = 0;
    double m_bottomLeftX = 0;
    double m_bottomLeftY = 0;
    double m_bottomRightX = 0;
    double m_bottomRightY = 0;
    double m_confidence = 0;
    double m_sharpness = 0;
    double m_exposureValue = 0;
    bool m_rejected = false;
    platform::Value m_faceCount;
    bool m_ignore = false;
    platform::Value m_faceFlags;
    bool m_hasFaceTile = false;
    platform::Value m_tileFacePosition;
    double m_faceAngle = 0;
    double m_faceDirectionAngle = 0;
    double m_faceSkinScore = 0;
    bool m_skippedInUnnamedFaces = false;
};

}  // namespace RM31_
