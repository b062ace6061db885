/*
 * Exercises the proxies that stand for one link member of an object, and the requests and handlers
 * that write through them. A proxy makes pooled requests, which carry their own copy of it
 * together with the source and either a link text or a target. Handlers check the target's type
 * against the proxy before they set the member. The request pools are shared by the whole process,
 * so a test that ends them has to create them again.
 */
#include "scenegraph/core/PSSGLinkProxy.h"

#include "scenegraph/os/PSSGError.h"
#include "tests/scenegraph/PSSGLinkTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace PSSG;
using namespace LinkTest;

namespace
{
class PSSGLinkProxyTest : public LinkFixture
{
};

TEST_F(PSSGLinkProxyTest, RequestKeepsShortTextsInsideAndLongOnesOnTheStringHeap)
{
    PDatabase* database = makeDatabase("proxyTexts");
    Holder* holder = make<Holder>(database, "holder");
    PLinkProxy<Target> proxy = holder->targetProxy();

    // The limit lies between 63 and 64 characters because the terminator needs a place too. Length
    // 0 counts as a text and points at the inner buffer, unlike the null text further down.
    const struct
    {
        size_t length;
        bool inside;
    } cases[] = {{0, true}, {63, true}, {64, false}, {300, false}};
    for (const auto& c : cases)
    {
        const std::string text(c.length, 'x');
        PLinkRequestBase* request = proxy.makeLinkRequest(holder, text.c_str());
        ASSERT_NE(nullptr, request) << c.length;
        EXPECT_STREQ(text.c_str(), request->m_linkText) << c.length;
        // Comparing pointers, not contents, shows where the text is kept: m_linkText points either
        // into the request itself or to the separate long copy.
        EXPECT_EQ(c.inside, request->m_linkText == request->m_shortLinkText) << c.length;
        EXPECT_EQ(c.inside, request->m_longLinkText == nullptr) << c.length;
        EXPECT_EQ(database->getID(), request->m_sourceDatabaseId);
        EXPECT_EQ(holder, request->m_source);
        // A request made from text has no target yet; the text is what a later lookup has to
        // resolve.
        EXPECT_EQ(nullptr, request->m_target);
        delete request;
    }

    // No text: both pointers null (records of resolved links).
    PLinkRequestBase* record = proxy.makeLinkRequest(holder, nullptr);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(nullptr, record->m_linkText);
    EXPECT_EQ(nullptr, record->m_longLinkText);
    delete record;
    // The five requests made here have gone back to the pool by delete, those with a long text
    // included.
    EXPECT_EQ(0, PLinkRequestBase::getInUseCount());
}

TEST_F(PSSGLinkProxyTest, ProxiesCompareByMemberAndType)
{
    PDatabase* database = makeDatabase("proxySame");
    Holder* holder = make<Holder>(database, "holder");
    Special* special = make<Special>(database, "special");

    PLinkProxy<Target> first = holder->targetProxy();
    PLinkProxy<Target> again = holder->targetProxy();
    PLinkProxy<Target> second = holder->secondProxy();
    // The same member seen as another element type is another link.
    PLinkProxy<Special> retyped(reinterpret_cast<Special**>(&holder->m_target));
    EXPECT_TRUE(first.isSameLink(again));
    EXPECT_FALSE(first.isSameLink(second));
    // The retyped proxy is compared but not written through: it addresses the same member, so the
    // differing element type alone makes the result false.
    EXPECT_FALSE(first.isSameLink(retyped));

    // A request's proxy is a copy that writes the same member, and can be
    // moved to another member.
    PLinkRequestBase* request = first.makeLinkRequest(holder, "#special");
    ASSERT_NE(nullptr, request);
    EXPECT_TRUE(request->getProxy()->isSameLink(first));
    // Writes through the request's copy, and the change arrives in the holder's member, so copying
    // a proxy keeps the member it refers to.
    request->getProxy()->setTarget(special);
    EXPECT_EQ(special, holder->m_target);
    // Redirects the request's copy alone. The next setTarget therefore fills m_second, while
    // m_target keeps what was written before.
    request->setProxySlot(second);
    EXPECT_TRUE(request->getProxy()->isSameLink(second));
    request->getProxy()->setTarget(special);
    EXPECT_EQ(special, holder->m_second);
    delete request;

    // A clone request knows both ends when it is made, so it takes the target object in place of a
    // text.
    PCloneLinkRequestBase* clone = first.makeCloneLinkRequest(holder, special);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(holder, clone->m_source);
    EXPECT_EQ(special, clone->m_target);
    EXPECT_TRUE(clone->getProxy()->isSameLink(first));
    delete clone;
}

// The untyped base stands for no member: it makes no requests.
class UntypedProxy : public PLinkProxyBase
{
public:
    void setTarget(PObject*) override {}
    PObject* getTarget() const override { return nullptr; }
    // A valid target type is given on purpose: it shows that the type is not what is missing when
    // the base makes no request.
    const PElement* getTargetElement() const override { return &Target::s_element; }
};

TEST_F(PSSGLinkProxyTest, OnlyTypedProxiesMakeRequestsAndOnlyWithAPool)
{
    PDatabase* database = makeDatabase("proxyPools");
    Holder* holder = make<Holder>(database, "holder");
    UntypedProxy untyped;
    EXPECT_EQ(nullptr, untyped.makeLinkRequest(holder, "#a"));
    EXPECT_EQ(nullptr, untyped.makeCloneLinkRequest(holder, holder));

    // Without pools a request cannot be had: null, never a stray block.
    PLinkRequestBase::terminate();
    PCloneLinkRequestBase::terminate();
    EXPECT_EQ(nullptr, PLinkRequestBase::s_freeList);
    EXPECT_EQ(nullptr, holder->targetProxy().makeLinkRequest(holder, "#a"));
    EXPECT_EQ(nullptr, holder->targetProxy().makeCloneLinkRequest(holder, holder));
    PLinkRequestBase::terminate(); // nothing on a null pool
    // Both pools are created again here, since other tests and the fixture use the same static
    // pools.
    ASSERT_EQ(PE_RESULT_NO_ERROR, PLinkRequestBase::initialize(100));
    ASSERT_EQ(PE_RESULT_NO_ERROR, PCloneLinkRequestBase::initialize(100));
    EXPECT_NE(nullptr, PLinkRequestBase::s_freeList);
}

TEST_F(PSSGLinkProxyTest, HandlersRefuseATargetOfTheWrongType)
{
    PDatabase* database = makeDatabase("proxyTypes");
    Holder* holder = make<Holder>(database, "holder");
    Target* target = make<Target>(database, "target");
    Special* special = make<Special>(database, "special");
    Other* other = make<Other>(database, "other");
    PLinkProxy<Target> proxy = holder->targetProxy();

    PLinkHandler* const handlers[] = {&PLinkHandlerDirect::s_singleton, &PLinkHandlerLinkResolver::s_singleton};
    // Both handlers go through the same steps. The last one links null, so the second handler
    // starts from an empty member and cannot pass on values left by the first.
    for (PLinkHandler* handler : handlers)
    {
        EXPECT_EQ(PE_RESULT_NO_ERROR, handler->link(holder, target, proxy));
        EXPECT_EQ(target, holder->m_target);
        // A derived type fits the member.
        EXPECT_EQ(PE_RESULT_NO_ERROR, handler->link(holder, special, proxy));
        EXPECT_EQ(special, holder->m_target);
        // Another type is refused and the member keeps its value.
        EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE, handler->link(holder, other, proxy));
        EXPECT_EQ(special, holder->m_target);
        // The message names the element type of the refused object, which tells a reader of the
        // log what was found in place of a Target.
        EXPECT_NE(nullptr, strstr(PError::getLastError(), "LNKTESTOTHER"));
        // Null passes the type check and clears the member, which is how a link is removed.
        EXPECT_EQ(PE_RESULT_NO_ERROR, handler->link(holder, nullptr, proxy));
        EXPECT_EQ(nullptr, holder->m_target);
    }

    // The named handler's text links are checked the same way.
    EXPECT_EQ(PE_RESULT_OBJECT_OF_WRONG_TYPE,
              PNamedLinkHandlerLinkResolver::s_singleton.makeLink(holder, "#other", proxy));
    // The text resolves to an existing object, so the refusal comes from its type. The member
    // stays null, as the loop left it.
    EXPECT_EQ(nullptr, holder->m_target);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PNamedLinkHandlerLinkResolver::s_singleton.makeLink(holder, "#target", proxy));
    EXPECT_EQ(target, holder->m_target);

    // The base handlers copy through the object and keep no records.
    PResult result = PE_RESULT_UNKNOWN_ERROR;
    PObject* copy = PLinkHandlerDirect::s_singleton.cloneObject(target, database, &result);
    EXPECT_EQ(PE_RESULT_NO_ERROR, result);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(&Target::s_element, copy->getElement());
    EXPECT_NE(target, copy);
    // A null source yields null and its own error code through the result pointer, so a caller can
    // tell it from a failed copy.
    EXPECT_EQ(nullptr, PLinkHandlerDirect::s_singleton.cloneObject(nullptr, database, &result));
    EXPECT_EQ(PE_RESULT_NULL_POINTER_ARGUMENT, result);
    EXPECT_EQ(PE_RESULT_NO_ERROR, PLinkHandlerDirect::s_singleton.recordClone(target, special));
}

} // namespace
