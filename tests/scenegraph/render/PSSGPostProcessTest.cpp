// The post-process registries: one list per descriptor kind, and the
// removal that tells whether a descriptor was listed.
#include "scenegraph/render/PSSGPostProcess.h"

#include <gtest/gtest.h>

namespace
{
using namespace PSSG;

TEST(PPostProcessTest, RegistriesAreSeparateAndRemovalAnswersTheDescriptor)
{
    int context = 0;
    PPostProcess bloom("bloom", &context, nullptr, 3);
    PPostProcess sameName("bloom", nullptr, nullptr, 0);
    PTexturePostProcess textureBloom("bloom", nullptr, &context);
    ASSERT_EQ(nullptr, PPostProcess::getFirst());
    ASSERT_EQ(nullptr, PTexturePostProcess::getFirst());

    EXPECT_EQ(PE_RESULT_NO_ERROR, bloom.registerObject());
    EXPECT_EQ(PE_RESULT_OBJECT_OF_SAME_NAME_EXISTS, sameName.registerObject());
    // The texture kind keeps a list of its own: the name is free there.
    EXPECT_EQ(PE_RESULT_NO_ERROR, textureBloom.registerObject());
    EXPECT_EQ(&bloom, PPostProcess::find("bloom"));
    EXPECT_EQ(&context, PPostProcess::find("bloom")->getFirstValue());
    EXPECT_EQ(3, PPostProcess::find("bloom")->getIntValue());

    EXPECT_EQ(nullptr, PPostProcess::removeObject(&sameName));
    EXPECT_EQ(&bloom, PPostProcess::removeObject(&bloom));
    EXPECT_EQ(nullptr, PPostProcess::removeObject(&bloom));
    EXPECT_EQ(nullptr, PPostProcess::getFirst());
    EXPECT_EQ(PE_RESULT_NO_ERROR, PTexturePostProcess::unregisterObject(&textureBloom));
    EXPECT_EQ(nullptr, PTexturePostProcess::getFirst());
}

} // namespace
