// The synchronous texture loader on databases already known to the link
// resolver: the file part of a path names the database, its first texture
// (in database order) is answered, and an empty or null name, an unknown file or a database
// without textures give null. (The bounds query is tested with the scene
// objects it serves.)
#include "engine/display/displayrender/frame/dreExtra.h"

#include "scenegraph/render/PSSGTexture.h"

#include "tests/scenegraph/PSSGMaterialTestSupport.h"
#include "tests/scenegraph/PSSGResolverTestSupport.h"

using namespace PSSG;
using Tarvel::dreExtra::loadTextureSynchronously;

namespace
{
class dreExtraTest : public MaterialTest::MaterialFixture
{
};

TEST_F(dreExtraTest, TheTextureOfTheNamedFileIsAnswered)
{
    PDatabase* looks = PSSGResolverTest::makeDatabase("looks.pgz");
    PDatabase* plain = PSSGResolverTest::makeDatabase("plain.pgz");
    ASSERT_NE(nullptr, looks);
    ASSERT_NE(nullptr, plain);
    PTexture* first = make<PTexture>("table", looks);
    ASSERT_NE(nullptr, first);

    EXPECT_EQ(first, loadTextureSynchronously("looks.pgz"));
    EXPECT_EQ(first, loadTextureSynchronously("data\\lookups\\looks.pgz")) << "only the file part counts";
    EXPECT_EQ(first, loadTextureSynchronously("data/lookups/looks.pgz"));
    for (const char* nothing : {static_cast<const char*>(nullptr), "", "data\\", "missing.pgz", "plain.pgz"})
        EXPECT_EQ(nullptr, loadTextureSynchronously(nothing)) << (nothing != nullptr ? nothing : "null");
}

} // namespace
