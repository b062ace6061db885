// dnoFxLightning.h
// A lightning bolt between two points (element "FxLightning"). The end
// points are given in the node's space, or as nodes with offsets that the
// bolt follows every frame. Its look comes from a small settings database
// (one "FxLightingSettings" object and a material "Material"), which
// streams in through the node's streaming item; once it is bound the bolt
// registers an emitter with its level's emitter database, whose render node
// builds the bolt's geometry each frame from a 52-byte constant block.
//
// The given end points are kept as they were given (and saved so): the
// visible part between the start and end fractions is derived from them
// each frame, so a partial bolt never shrinks frame after frame.
// Main thread; updateLightning runs in the renderer's frame preparation.
#pragma once

#include "common/commoncore/tvExport.h"
#include "engine/display/displaynodes/dnoSceneObject.h"
#include "engine/display/displaynodes/effects/dnoFxLightningBolt.h"
#include "scenegraph/core/PSSGElement.h"
#include "scenegraph/core/PSSGObject.h"

namespace PSSG
{
class PMaterial;
class PParser;
class PLinkHandler;
} // namespace PSSG

namespace Tarvel
{
struct amaDrawOptions;

// The settings object of a lightning settings file.
class TV_EXPORT dnoFxLightningSettings final : public PSSG::PObject
{
public:
    // "fullSize" values.
    enum FullSize : int32_t
    {
        FULLSIZE_AUTO = 0,
        FULLSIZE_ON = 1,
        FULLSIZE_OFF = 2,
    };

    dnoFxLightningSettings(PSSG::PDatabase* database, const char* name) : PSSG::PObject(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }

    // The five floats, then "responsiveTAA" and "fullSize" into fullSize (an
    // older file's "responsiveTAA" is read first, so "fullSize" wins when
    // both are there), then the object base.
    PSSG::PResult load(PSSG::PParser& parser);
    // "speed", "frequency", "displacement", "segmentLength", "radius",
    // "fullSize", then the object base; "responsiveTAA" is never written.
    PSSG::PResult save(PSSG::PParser& parser);
    // The object's copy, then the five floats and fullSize.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // Copies the five floats and fullSize of source.
    void copyValuesFrom(const dnoFxLightningSettings& source);

    // The editor's setters: each marks the settings changed. A segment
    // length below 1 becomes 1.
    void setSegmentLength(float value);
    void setFrequency(float value);
    void setSpeed(float value);
    void setDisplacement(float value);
    void setRadius(float value);
    void setFullSize(int32_t value);

    bool m_settingsChanged = false;
    float segmentLength = 100.0f;
    float frequency = 500.0f;
    float speed = 1000.0f;
    float displacement = 100.0f;
    float radius = 20.0f;
    int32_t fullSize = FULLSIZE_AUTO;

    // Element "FxLightingSettings" (spelled so in the files; parent "XXX").
    static PSSG::PElement s_element;

private:
    template <typename T>
    void change(T& field, T value)
    {
        field = value;
        m_settingsChanged = true;
    }
};

// A plain node that can serve as a bolt's end point (element
// "LightningNode"); loading one marks it transient before its node data
// are read.
class TV_EXPORT LightningPNode final : public PSSG::PNode
{
public:
    LightningPNode(PSSG::PDatabase* database, const char* name) : PSSG::PNode(database, name) {}
    const PSSG::PElement* getElement() const override { return &s_element; }
    bool isTypeOf(const PSSG::PElement* type) const override { return s_element.isTypeOf(type); }
    PSSG::PResult load(PSSG::PParser& parser) override;

    static PSSG::PElement s_element;
};

class TV_EXPORT dnoFxLightning final : public dnoStreamableNode<dnoFxLightning, dnoSceneObject, false>
{
public:
    // The forward shader and technique the bolt is drawn with.
    static constexpr const char* c_shaderDatabase = "fwd_fx_lighting.pgz";
    static constexpr const char* c_technique = "TechMain";
    // The packet modifier that makes the bolt's geometry from its block.
    static constexpr const char* c_modifierName = "FxLightningModifier";

    // Ends (-500, 0, 0) and (500, 0, 0), no nodes, full length, intensity 1,
    // a seed from the C library generator; the box around the two ends.
    dnoFxLightning(PSSG::PDatabase* database, const char* name);
    // Releases the emitter (mode 1 for a bolt gameplay made, 2 otherwise)
    // and, for a bolt gameplay did not make, takes the item out of its
    // streaming manager.
    ~dnoFxLightning() override;
    // The editor activates it when it is added to a running level.
    bool isEditorActivated() const override { return true; }

    // "settings", the four points, "startNode" and "endNode" as link
    // requests (either missing: 6), then the scene object's data.
    PSSG::PResult load(PSSG::PParser& parser) override;
    // "settings" (when a file is bound), the four points, both links, then
    // the scene object's data.
    PSSG::PResult save(PSSG::PParser& parser) override;
    // The node's copy, then the settings file, the gameplay mark, both links,
    // both ends and the full-size switch.
    PSSG::PResult cloneData(PSSG::PObject* clone, PSSG::PLinkHandler* handler) override;
    // Also drops both links and the material.
    void removeAllUserData() override;

    void pushRenderNodes(dreRenderNodeCollection* list) override;
    void popRenderNodes(dreRenderNodeCollection* list) override;
    bool castsShadows() const override { return false; }
    dpaEmitter* getEmitter() const override { return m_emitter; }
    void setSettingsModified() override;
    void forwardToEmitter(uint32_t message, void* first, void* second) override;

    // ---- Creation ------------------------------------------------------------
    // A bolt under the transient root of database's level, named from
    // baseName (null: "dnoFxLightning"), with settingsFile registered and
    // bound; marked as made by gameplay. Null when it cannot be made.
    static dnoFxLightning* s_gameplayCreate(PSSG::PDatabase* database, const char* settingsFile, const char* baseName);
    // The same place and name, then loadSettingsFile.
    static dnoFxLightning* s_editorCreate(PSSG::PDatabase* database, const char* settingsFile, const char* baseName);

    // ---- Settings --------------------------------------------------------------
    // Finds the settings (and the material, made when the file has none) in
    // the loaded database of the item's file and registers the emitter.
    void bindSettings();
    // Registers the item's file (replacing the one registered); the bind
    // follows once it is loaded.
    void setSettingsFile(const char* fileName);
    const char* getSettingsFile() const;
    // The file-name part of fileName becomes the item's file, announced to
    // the streaming manager's global context.
    void loadSettingsFile(const char* fileName);
    // Copies the values of the file's settings into the node's settings (made
    // when it has none), then binds. A file without settings changes nothing.
    void importSettings(const char* fileName);
    // Saves the settings database compressed as the path's file name into
    // its folder, then moves this bolt to it. False when nothing was saved.
    bool saveSettingsAs(const char* path);
    // saveSettingsAs, then every bolt of the database that used the old
    // file moves to the new one.
    bool saveSettingsTo(const char* path);
    // In the editor, when the settings changed: saves them where the path
    // resolver finds their file and clears the mark.
    void saveSettings();
    dnoFxLightningSettings* getSettings() const { return m_settings; }
    PSSG::PMaterial* getMaterial() const { return m_material; }

    // ---- What gameplay sets through the engine service interface -------------
    // Both ends (each clears its node link); the bounds follow.
    void setStartAndEnd(const float from[3], const float to[3]);
    void setStartNode(PSSG::PNode* node, const float offset[3]);
    void setEndNode(PSSG::PNode* node, const float offset[3]);
    // The editor's ends: writing one drops its node link.
    void setStart(const float value[3]);
    void setEnd(const float value[3]);
    const float* getStartNodeLocal() const { return startNodeLocal; }
    const float* getEndNodeLocal() const { return endNodeLocal; }
    void setStartNodeLocal(const float value[3]);
    void setEndNodeLocal(const float value[3]);
    // The linked nodes' names, empty without a link.
    const char* getStartNodeName() const;
    const char* getEndNodeName() const;
    // The editor's "StartNodeName" and "EndNodeName": the database's object
    // of that name (an entity stands for its root node, another object for
    // its first node user data) becomes the link, none when nothing fits.
    void setStartNodeName(const char* name);
    void setEndNodeName(const char* name);
    void setIntensity(float intensity) { m_intensity = intensity; }
    void setStartFraction(float fraction) { m_startFraction = fraction; }
    void setEndFraction(float fraction) { m_endFraction = fraction; }
    // Not instantiated any more; the emitter released (mode 0 for a bolt
    // gameplay made, 1 otherwise); links, material and settings dropped.
    void release();

    // ---- Frame -------------------------------------------------------------
    // Places the render node, follows the end nodes, derives the drawn ends
    // from the given ones and the fractions, tints the colour and shows the
    // bolt; hides it without settings or emitter.
    void updateLightning();
    // The 52-byte block of the bolt that owns renderNode (through the
    // emitter's user data): its size, 0 when the owner is no bound bolt.
    static uint32_t s_fillBoltConstants(PSSG::PObject* renderNode, uint8_t out[c_boltConstantsSize]);
    // The block of this bolt at the lightning clock's time.
    void fillBoltConstants(uint8_t out[c_boltConstantsSize]) const;

    const float* getStart() const { return start; }
    const float* getEnd() const { return end; }
    // The ends the bolt is drawn between since the last update.
    const float* getDrawnStart() const { return m_drawnStart; }
    const float* getDrawnEnd() const { return m_drawnEnd; }
    PSSG::PNode* getStartNode() const { return startNode; }
    PSSG::PNode* getEndNode() const { return endNode; }
    bool isFullSize() const { return m_fullSize; }
    bool isCreatedByGameplay() const { return m_createdByGameplay; }
    float getIntensity() const { return m_intensity; }
    int32_t getSeed() const { return m_seed; }

    // ---- Editor ----------------------------------------------------------------
    static bool s_drawNothing(PSSG::PObject* object, const amaDrawOptions* options);
    // The box in blue and the line between the ends in white, outlined.
    static bool s_drawEditor(PSSG::PObject* object, const amaDrawOptions* options);
    // The same with the box in red.
    static bool s_drawEditorSelected(PSSG::PObject* object, const amaDrawOptions* options);

    // Registers "FxLightingSettings" and "LightningNode" with their load and
    // save functions ("FxLightning" is in the scene objects' list).
    static bool s_registerElementTypes();

    // Element "FxLightning" (parent "SCENEOBJECT").
    static PSSG::PElement s_element;

private:
    // The box around the drawn ends, widened by four times the settings'
    // displacement.
    void updateBounds();
    void registerEmitter();
    void releaseEmitter(int32_t mode);
    void drawEditor(const float boxColour[4]) const;

    dnoFxLightningSettings* m_settings = nullptr;
    PSSG::PMaterial* m_material = nullptr;
    dpaEmitter* m_emitter = nullptr;
    bool m_createdByGameplay = false;
    // The given ends in the node's space.
    float start[3] = {-500.0f, 0.0f, 0.0f};
    float end[3] = {500.0f, 0.0f, 0.0f};
    PSSG::PNode* startNode = nullptr;
    PSSG::PNode* endNode = nullptr;
    float startNodeLocal[3] = {};
    float endNodeLocal[3] = {};
    // The ends the bolt is drawn between.
    float m_drawnStart[3] = {-500.0f, 0.0f, 0.0f};
    float m_drawnEnd[3] = {500.0f, 0.0f, 0.0f};
    float m_intensity = 1.0f;
    float m_startFraction = 0.0f;
    float m_endFraction = 1.0f;
    int32_t m_seed = 0;
    bool m_fullSize = false;
};

} // namespace Tarvel
