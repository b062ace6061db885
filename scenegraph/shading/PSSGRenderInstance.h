// PSSGRenderInstance.h
// A render instance is one draw: a shader instance together with the
// streams that feed the inputs of its shader group, one stream slot per
// stream definition of the group. PRenderStreamInstance takes its streams
// from render data sources: it keeps a list of sources, the source whose
// indices drive the draw, and a map from each input to a (source, stream)
// pair, which it can build by matching render types. PRenderStreamMulti-
// Instance draws the same setup once per entry of a caller's list.
//
// Render nodes hold render instances in a singly linked list; the list
// fields (holding node, next instance) are only changed by
// PVisibleRenderNode. Streams, sources, indices and the shader are links:
// they are neither owned nor destroyed by the instance.
#pragma once

#include "common/commoncore/tvBufferedVector.h"
#include "common/commoncore/tvExport.h"
#include "scenegraph/os/PSSGResult.h"
#include "scenegraph/renderdata/PSSGPlatformData.h"
#include "scenegraph/renderdata/PSSGRenderDeviceBound.h"

#include <atomic>
#include <cstdint>

namespace PSSG
{
class PDX11CommandList;
class PLinkHandler;
class PParser;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderStream;
class PShaderGroup;
class PShaderInstance;
class PVisibleRenderNode;

// Device-side data of a render instance: any platform data will do.
using PRenderPlatformData = PPlatformData;

class TV_EXPORT PRenderInstance : public PRenderDeviceBound
{
public:
    // Most stream slots an instance may have: well beyond the inputs of any
    // shader, small enough that a corrupt count cannot size a large array.
    static constexpr uint32_t c_maxStreams = 1024;

    PRenderInstance(PDatabase* database, const char* name);
    // Leaves the list of its holding node, then drops its links.
    ~PRenderInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    // The user data and every link (shader, streams).
    void removeAllUserData() override;

    // ---- The holding node ---------------------------------------------------
    PVisibleRenderNode* getRenderNode() const { return m_renderNode; }
    PRenderInstance* getNextInNode() const { return m_nextInNode; }
    // Set whenever the instance is attached to, moved between or detached
    // from render nodes, and whenever its streams are settled; the renderer
    // clears it once it has taken note.
    bool isChanged() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }

    // ---- Shader ---------------------------------------------------------------
    PShaderInstance* getShader() const { return m_shader; }
    // Nothing (0) when shader is the current one; else setShaderInstance
    // through the link resolver.
    virtual PResult setShader(PShaderInstance* shader);
    // Marks the instance dirty (3) and links shader through handler (null:
    // the link resolver). 5 for a shader instance without a group (nothing
    // is linked); the handler's failure. When the group changes, the
    // effective layer mask is recomputed and the stream count set to the
    // number of the group's stream definitions in use.
    PResult setShaderInstance(PShaderInstance* shader, PLinkHandler* handler);

    // ---- Streams --------------------------------------------------------------
    uint32_t getStreamCount() const { return m_streams.size(); }
    PRenderStream* getStream(uint32_t index) const { return index < m_streams.size() ? m_streams[index] : nullptr; }
    // Resizes the slots keeping the first ones; slots that go are unlinked.
    // 3 above c_maxStreams.
    virtual PResult setStreamCount(uint32_t count);
    // Links stream into slot index through handler (null: the link
    // resolver). 3 for an index out of range.
    PResult setStream(uint32_t index, PRenderStream* stream, PLinkHandler* handler);
    // Fills the slots from what the instance knows (the stream instance:
    // from its map), marks the streams settled and changed and takes the
    // stream hash. 17 when a map entry names a missing source or stream.
    virtual PResult settleStreams();
    // Clears the settled mark and empties every stream slot.
    virtual void invalidateStreams();
    bool areStreamsSettled() const { return m_streamsSettled; }
    // CRC-32 of the slot pointers, taken when the streams were settled.
    uint32_t getStreamHash() const { return m_streamHash; }

    // ---- Drawing --------------------------------------------------------------
    // What a draw needs: the index source (or null), the primitive and the
    // element count. False when the instance cannot be drawn; the base
    // knows nothing of its geometry.
    virtual bool getDrawInfo(PRenderIndexSource** indexSource, uint32_t* primitive, uint32_t* count) const;
    virtual uint32_t getInstanceCount() const { return 1; }
    // Identifies a draw for sorting and caches.
    virtual uint64_t getDrawId(uint32_t instanceIndex) const;
    // Records the draw of getDrawInfo on context: indexed when the index
    // source holds indices, else the primitive and element count; instances
    // copies with instances above 0. False when there is nothing to draw or
    // the device refuses the draw. Defined with the back end
    // (dx11/PSSGDX11Draw.cpp).
    bool draw(PDX11CommandList& context) const { return drawInstanced(context, 0); }
    bool drawInstanced(PDX11CommandList& context, uint32_t instances) const;

    // ---- Fading ---------------------------------------------------------------
    // 1 is fully visible; below 1 the instance draws with its translucent
    // passes. The level-of-detail nodes write it.
    float getFade() const { return m_fade; }
    // Stores fade and sets the fade-changed flag when it differs.
    void setFade(float fade);
    // Set when the fade changes and when the streams are settled again: the
    // shader inputs of the instance must be sent again.
    // Atomic: recording threads that draw the instance clear it.
    bool isFadeChanged() const { return m_fadeChanged.load(std::memory_order_relaxed); }
    void clearFadeChanged() { m_fadeChanged.store(false, std::memory_order_relaxed); }

    // ---- Layers ---------------------------------------------------------------
    uint64_t getLayerMask() const { return m_layerMask; }
    // Sets the mask and recomputes the effective mask.
    void setLayerMask(uint64_t mask);
    // The instance's layers and those of its shader group.
    uint64_t getEffectiveLayerMask() const { return m_effectiveLayerMask; }

    float getScale() const { return m_scale; }
    // Back to 1.0; the changed mark is set when it differed.
    void resetScale();
    // A per-instance value that gameplay hands to the instance's shader (0 to
    // 1; 0 at construction). Setting it does not mark the instance changed.
    float getInstanceFactor() const { return m_instanceFactor; }
    void setInstanceFactor(float factor) { m_instanceFactor = factor; }
    // Where the instance goes among the translucent draws of its pass (0 at
    // construction; higher draws later).
    int32_t getSortOrder() const { return m_sortOrder; }
    void setSortOrder(int32_t order) { m_sortOrder = order; }

    // ---- Files and copies -----------------------------------------------------
    // 6 for a missing streamCount or shader, a stream record without id or
    // link, or an id beyond the stream count; link and layer errors.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;
    // Settles the streams once the links of a load are resolved.
    PResult fixup() override;

    // Hands load and save to the database reader and writer.
    static bool registerSerialization();

    // "RENDERINSTANCE" (no create function): streamCount, shader.
    static PElement s_element;
    // "RISTREAM": stream, id.
    static PElement s_streamElement;
    static int32_t s_streamCountIndex;
    static int32_t s_shaderIndex;
    static int32_t s_streamIndex;
    static int32_t s_idIndex;

protected:
    // Settled mark, changed mark and the hash: the common tail of settling.
    void markStreamsSettled();
    void setStreamSlot(uint32_t index, PRenderStream* stream);
    void releaseStreamLinks();
    void releaseLinks();

private:
    friend class PVisibleRenderNode;

    PResult loadStreamRecords(PParser& parser);

    CommonCore::tvBufferedVector<PRenderStream*, 6> m_streams;
    PVisibleRenderNode* m_renderNode = nullptr; // holding node; not owned
    PShaderInstance* m_shader = nullptr;
    PRenderInstance* m_nextInNode = nullptr;
    uint64_t m_layerMask = 0;
    uint64_t m_effectiveLayerMask = 0;
    float m_scale = 1.0f;
    float m_fade = 1.0f;
    float m_instanceFactor = 0.0f;
    int32_t m_sortOrder = 0;
    uint32_t m_streamHash = 0;
    bool m_streamsSettled = false;
    bool m_changed = false;
    std::atomic<bool> m_fadeChanged{false};
};

// One input of a stream instance: the source index and stream index it
// reads; (-1, -1) when unmapped.
struct PRenderStreamInput
{
    int32_t m_source = -1;
    int32_t m_stream = -1;
};

class TV_EXPORT PRenderStreamInstance : public PRenderInstance
{
public:
    // Inputs match candidates against this bound of assigned inputs.
    static constexpr int32_t c_matchBound = 1000;
    // Most sources one instance may list.
    static constexpr uint32_t c_maxSources = 1024;

    PRenderStreamInstance(PDatabase* database, const char* name);
    ~PRenderStreamInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;
    void removeAllUserData() override;

    // Also resizes the map (new entries unmapped).
    PResult setStreamCount(uint32_t count) override;
    // setShaderInstance, then drops the settled streams; with match and a
    // shader, matchStreams(strict) (its failure is answered); always ends
    // with settleStreams.
    PResult setShader(PShaderInstance* shader) override { return setShader(shader, true); }
    PResult setShader(PShaderInstance* shader, bool match);
    PResult settleStreams() override;

    // ---- Sources ----------------------------------------------------------------
    uint32_t getSourceCount() const { return m_sources.size(); }
    PRenderDataSource* getSource(uint32_t index) const { return index < m_sources.size() ? m_sources[index] : nullptr; }
    // 3 for an index out of range; 5 for a source that does not fit the
    // others (packet counts differ, or without packets the element counts
    // of the first streams' blocks). Map entries of that index are unmapped.
    PResult setSource(uint32_t index, PRenderDataSource* source, PLinkHandler* handler);
    // Appends a source; on failure the list shrinks back.
    PResult addSource(PRenderDataSource* source, PLinkHandler* handler);
    // Removed entries are unlinked; with keep the first ones stay. 3 above
    // c_maxSources.
    PResult resizeSources(uint32_t count, bool keep);
    PRenderDataSource* getIndices() const { return m_indices; }
    PResult setIndices(PLinkHandler* handler, PRenderDataSource* source);

    // ---- Map --------------------------------------------------------------------
    PRenderStreamInput getInput(uint32_t index) const
    {
        return index < m_map.size() ? m_map[index] : PRenderStreamInput{};
    }
    // 3 for an index out of range. The stream slot is not touched.
    PResult setInput(uint32_t index, int32_t source, int32_t stream);
    // Maps each input to a stream of the same render type (free streams
    // first, in source order). 21 without a shader, 17 without sources or
    // candidates, 7 in strict mode for an input that finds no stream.
    PResult matchStreams(bool strict);

    // ---- Drawing ------------------------------------------------------------------
    bool getDrawInfo(PRenderIndexSource** indexSource, uint32_t* primitive, uint32_t* count) const override;
    // Elements of the first per-vertex stream whose block has any; 0 when none.
    uint32_t getVertexCount() const;
    // True when the indices stay below the smallest per-vertex element count.
    bool checkIndices() const;

    // ---- Files and copies -----------------------------------------------------
    // 6 for a missing or oversized sourceCount and missing or misplaced
    // source and input records.
    PResult load(PParser& parser);
    PResult save(PParser& parser);
    PResult cloneData(PObject* clone, PLinkHandler* handler) override;

    static bool registerSerialization();

    // "RENDERSTREAMINSTANCE": sourceCount, indices.
    static PElement s_element;
    // "RENDERINSTANCESOURCE": source.
    static PElement s_sourceElement;
    // "RENDERINSTANCESTREAM": sourceID, streamID.
    static PElement s_inputElement;
    static int32_t s_sourceCountIndex;
    static int32_t s_indicesIndex;
    static int32_t s_sourceIndex;
    static int32_t s_sourceIdIndex;
    static int32_t s_streamIdIndex;

protected:
    void releaseSourceLinks();
    // load without moving past the children that follow the stream
    // instance's own: derived kinds read theirs after it.
    PResult loadContent(PParser& parser);
    // Whether source may join the sources (setSource refuses it with 5
    // otherwise): the packet counts agree and, without packets, the element
    // counts of the first streams' blocks. Kinds that draw sources of
    // different sizes together decide for themselves.
    virtual bool fits(const PRenderDataSource* source) const;

private:

    CommonCore::tvBufferedVector<PRenderDataSource*, 1> m_sources;
    PRenderDataSource* m_indices = nullptr;
    CommonCore::tvBufferedVector<PRenderStreamInput, 6> m_map;
};

// The caller's list of instances a multi instance draws: only its length
// matters here.
class PRenderInstanceList
{
public:
    virtual ~PRenderInstanceList() = default;
    virtual uint32_t getElementCount() const = 0;
};

class TV_EXPORT PRenderStreamMultiInstance : public PRenderStreamInstance
{
public:
    PRenderStreamMultiInstance(PDatabase* database, const char* name);
    ~PRenderStreamMultiInstance() override;

    const PElement* getElement() const override;
    bool isTypeOf(const PElement* type) const override;

    // The element count of the instance list; 0 without one.
    uint32_t getInstanceCount() const override;
    uint64_t getDrawId(uint32_t instanceIndex) const override;

    // 5 unless the template's group draws only instanced; copies the
    // template's indices and sources, keeps list and sets the template's
    // shader with matching.
    PResult setup(PRenderInstance* templateInstance, const PRenderInstanceList* list);
    // Drops the list, the scale, the streams and the platform data.
    void reset();
    const PRenderInstanceList* getInstanceList() const { return m_list; }

    // "RENDERSTREAMMULTIINSTANCE": instanceCount (never read or written).
    static PElement s_element;
    static int32_t s_instanceCountIndex;

private:
    const PRenderInstanceList* m_list = nullptr; // the caller's
};

} // namespace PSSG
