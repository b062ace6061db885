// wacGroupObjectTest.cpp
// Group objects: links made through a link handler (a refused link leaves
// nothing behind), the clone's links, the transform, and the file form
// that holds nothing of the group's own.
#include "engine/world/worldactor/wacGroupObject.h"

#include "scenegraph/core/PSSGLinkProxy.h"
#include "scenegraph/io/PSSGDatabaseReadWrite.h"
#include "scenegraph/io/PSSGMemoryStream.h"

#include "tests/engine/world/wgaStreamingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Tarvel;

namespace
{
// A handler that refuses every link.
class RefusingHandler final : public PSSG::PLinkHandler
{
public:
    PSSG::PResult link(PSSG::PObject*, PSSG::PObject*, PSSG::PLinkProxyBase&) override
    {
        return PSSG::PE_RESULT_OBJECT_OF_WRONG_TYPE;
    }
};

using wacGroupObjectTest = wgaTest::StreamingFixture;

TEST_F(wacGroupObjectTest, RefusedLinksLeaveNoEmptyEntryAndClonesCopyTheLinks)
{
    auto* group = add<wacGroupObject>(&wacGroupObject::s_element, "group");
    auto* first = add<PSSG::PNode>(&PSSG::PNode::s_element, "first", sceneRoot());
    auto* second = add<PSSG::PNode>(&PSSG::PNode::s_element, "second", sceneRoot());
    RefusingHandler refusing;
    EXPECT_FALSE(group->addObject(first, &refusing));
    EXPECT_EQ(0u, group->getLinkCount()) << "the failed link is taken out again";
    ASSERT_TRUE(group->addObject(first, &PSSG::PLinkHandlerLinkResolver::s_singleton));
    ASSERT_TRUE(group->addObject(second, &PSSG::PLinkHandlerLinkResolver::s_singleton));
    EXPECT_FALSE(group->addObject(second, nullptr));
    ASSERT_EQ(2u, group->getLinkCount());

    // Objects not cloned with the group stay the targets of the clone.
    auto* copy = static_cast<wacGroupObject*>(group->clone(nullptr, nullptr));
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(2u, copy->getLinkCount());
    EXPECT_EQ(first, copy->getFirstLink()->m_object);
    EXPECT_EQ(second, copy->getFirstLink()->m_next->m_object);

    // The group's transform; a group has no parent.
    group->setOrientationRadians({0, 0, 1.5707964f, 0});
    EXPECT_NEAR(90.0f, group->getOrientation().z, 1e-4f);
    group->setPosition({1, 2, 3, 0});
    const PSSG::PMatrix4 matrix = group->getGlobalMatrix();
    EXPECT_NEAR(1.0f, matrix.m_rows[0].y, 1e-6f);
    EXPECT_EQ(3.0f, matrix.m_rows[3].z);

    // Nothing of the group's own is saved: it loads back empty.
    PSSG::PMemoryStream out(4096, PSSG::PSTREAM_OUTPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::save(m_database, &out, false, nullptr, nullptr, -1));
    const std::string text(static_cast<const char*>(out.getBuffer()), size_t(out.getSize()));
    PSSG::PDatabase loaded("loaded", nullptr);
    PSSG::PMemoryStream in(const_cast<char*>(text.data()), text.size(), false, PSSG::PSTREAM_INPUT);
    ASSERT_EQ(PSSG::PE_RESULT_NO_ERROR, PSSG::PDatabaseReadWrite::load(&loaded, &in, nullptr, false));
    auto* back = static_cast<wacGroupObject*>(loaded.link("group"));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0u, back->getLinkCount());
    delete copy;
}

} // namespace
