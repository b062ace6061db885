// cdCommonDisplay.cpp
#include "engine/display/displayrender/frame/cdCommonDisplay.h"

#include "scenegraph/core/PSSGDatabase.h"
#include "scenegraph/core/PSSGLinkResolver.h"
#include "scenegraph/shading/PSSGShaderGroup.h"

#include <new>

namespace Tarvel
{

// Lists the default shader databases and manages the single display object that s_create makes and
// s_destroy frees. s_gatherShaderGroups walks the list by file name and collects shader groups
// from those databases that are loaded, skipping the rest without an error. The array has a fixed
// size, so a new entry needs c_defaultShaderFileCount raised with it: too many names do not
// compile, and too few leave null pointers at the end that would go into the name lookup.
const char* const cdCommonDisplay::c_defaultShaderFiles[c_defaultShaderFileCount] = {
    "def_error.pgz",
    "def_placeholder.pgz",
    "def_placeholder_texture.pgz",
    "def_terrain.pgz",
    "def_ground.pgz",
    "def_ground_blend.pgz",
    "def_bground1.pgz",
    "def_bground1_alpha.pgz",
    "def_bground1_alpha_vcolor.pgz",
    "def_bground1_detail.pgz",
    "def_bground1_detail_uv2.pgz",
    "def_bground1_uvscroll.pgz",
    "def_bground1_wind.pgz",
    "def_bground2.pgz",
    "def_bground2_alpha.pgz",
    "def_bground2_slope.pgz",
    "def_bground2_slope_detail.pgz",
    "def_bground2_uv2.pgz",
    "def_bground2_uv2_blend_uv1.pgz",
    "def_decal_diffuse_multiply.pgz",
    "def_decal_diffuse.pgz",
    "def_decal_normal.pgz",
    "def_decal_replace_normal.pgz",
    "def_water_occluder.pgz",
    "def_shadowcache.pgz",
    "def_shadowcache_alpha.pgz",
    "def_shadowcache_leaves.pgz",
    "def_skin.pgz",
    "def_skin_shift_color.pgz",
    "def_mouth.pgz",
    "def_leaves.pgz",
    "def_leaves_variation.pgz",
    "def_grass.pgz",
    "def_grass_nofade.pgz",
    "def_grass_variation.pgz",
    "def_hologram.pgz",
    "def_wall_add.pgz",
    "def_billboard_leaves.pgz",
    "fwd_skin.pgz",
    "fwd_skin_vcolor.pgz",
    "fwd_skin_alphablend.pgz",
    "fwd_skin_selfillum.pgz",
    "fwd_skin_shift_color.pgz",
    "fwd_hair.pgz",
    "fwd_hair_alpha_test.pgz",
    "fwd_hair_shift_color.pgz",
    "fwd_hair_shift_color_alpha_test.pgz",
    "fwd_hair_shift_color_noshadow.pgz",
    "fwd_eye.pgz",
    "fwd_eye_shift_color.pgz",
    "fwd_eyelash.pgz",
    "fwd_cornea.pgz",
    "def_eye.pgz",
    "def_eye_shift_color.pgz",
    "def_upper_body.pgz",
    "def_upper_body_shift_color.pgz",
    "def_lower_body.pgz",
    "def_lower_body_shift_color.pgz",
    "def_hand_shift_color.pgz",
    "fwd_placeholder.pgz",
    "fwd_opaq_placeholder.pgz",
    "fwd_water.pgz",
    "fwd_sky.pgz",
    "fwd_sky_texture.pgz",
    "fwd_particle.pgz",
    "fwd_fx_lighting.pgz",
    "fwd_selfillum.pgz",
    "fwd_selfillum_mask.pgz",
    "fwd_selfillum_texture_mask_add.pgz",
    "fwd_selfillum_mask_add.pgz",
    "fwd_selfillum_texture.pgz",
    "fwd_selfillum_texture_alpha.pgz",
    "fwd_debug_collision.pgz",
    "fwd_glass.pgz",
    "fwd_glass_texture.pgz",
    "fwd_dribbling.pgz",
    "fwd_ocean.pgz",
    "fwd_river.pgz",
    "fwd_bground1_uvscroll.pgz",
    "particles_additive.pgz",
    "particles_additive_hdr.pgz",
    "particles_alpha.pgz",
    "particles_alpha_lit.pgz",
    "particles_blood.pgz",
    "particles_deferred.pgz",
    "particles_disto.pgz",
    "unl_trail.pgz",
    "unl_add.pgz",
    "unl_add_uvscroll.pgz",
    "unl_add_dualopacity_uvscroll.pgz",
    "unl_add_spritesheet.pgz",
    "unl_alpha.pgz",
    "unl_alpha_uvscroll.pgz",
    "unl_alpha_dualopacity_uvscroll.pgz",
    "unl_alpha_spritesheet.pgz",
    "unl_multiply.pgz",
    "unl_placeholder.pgz",
    "unl_map.pgz",
    "unl_map_world.pgz",
    "unl_map_add.pgz",
    "unl_corruption.pgz",
    "unl_fake_godrays.pgz",
    "unl_light_helper.pgz",
};

cdCommonDisplay* cdCommonDisplay::s_create()
{
    // A failed allocation leaves s_instance null, so a later call tries again. There is no lock
    // around the test and the assignment, so two threads calling at once could each make an
    // instance.
    if (s_instance == nullptr)
        s_instance = new (std::nothrow) cdCommonDisplay();
    return s_instance;
}

void cdCommonDisplay::s_destroy()
{
    // Deleting null does nothing, so a second call is harmless. Resetting the pointer is what lets
    // s_create build a new instance afterwards.
    delete s_instance;
    s_instance = nullptr;
}

// out is not cleared first, so groups from an earlier call stay in front. It receives plain
// pointers that are still used after the lock has gone, so they hold only while their databases
// stay loaded.
void cdCommonDisplay::s_gatherShaderGroups(CommonCore::tvVector<PSSG::PShaderGroup*>& out)
{
    for (const char* file : c_defaultShaderFiles)
    {
        // An id of 0 means that no database of this name is loaded.
        const uint32_t id = PSSG::PLinkResolver::findDatabaseIdByName(file);
        if (id == 0)
            continue;
        // The lock lives for one turn of the loop, so no two of these databases are held locked
        // together. The database pointer is tested again because the id was looked up before the
        // lock was taken.
        PSSG::PDatabaseReadLock lock(id, true);
        if (PSSG::PDatabase* database = lock.getDatabase())
            PSSG::forEachListed<PSSG::PShaderGroup>(database, &PSSG::PShaderGroup::s_element,
                                                    [&](PSSG::PShaderGroup* group) { out.push_back(group); });
    }
}

void cdCommonDisplay::bindResources(urmResourceContext*) {}

int32_t cdCommonDisplay::initResources() { return 0; }

} // namespace Tarvel
