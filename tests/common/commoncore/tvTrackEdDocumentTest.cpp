/*
 * Exercises the small document objects that carry a name and object handles, and above all what
 * counts as valid. The base and action editor documents are valid once they have a document
 * handle. The cut scene document overrides this with two answers, chosen by whether the object is
 * const, so the tests call IsValid through both const and non-const views.
 */
#include "common/commoncore/tvTrackEdDocument.h"

#include <gtest/gtest.h>

using namespace CommonCore;
using Tarvel::apiObjectHandle;

namespace
{
// These integers lend distinct non-null addresses to the handles; their values are not used.
int s_edited;
int s_player;
int s_dialog;
const apiObjectHandle c_edited(&s_edited);
const apiObjectHandle c_player(&s_player);
} // namespace

TEST(tvTrackEdDocument, ConstructorsStoreNameAndHandles)
{
    const tvTrackEdDocument empty;
    EXPECT_EQ(empty.GetName(), nullptr);
    EXPECT_TRUE(empty.GetDocumentHandle().isNull());
    EXPECT_TRUE(empty.GetPlayerHandle().isNull());
    EXPECT_FALSE(empty.IsValid());

    const char* name = "Swing";
    const tvTrackEdDocument full(name, c_edited, c_player);
    // Compares pointers, not letters: the document keeps the caller's name pointer, so the name
    // must outlive it.
    EXPECT_EQ(full.GetName(), name);
    EXPECT_EQ(full.GetDocumentHandle(), c_edited);
    EXPECT_EQ(full.GetPlayerHandle(), c_player);
    EXPECT_TRUE(full.IsValid());

    tvTrackEdDocument byHandle(c_edited);
    EXPECT_EQ(byHandle.GetName(), nullptr);
    EXPECT_TRUE(byHandle.GetPlayerHandle().isNull());
    EXPECT_TRUE(byHandle.IsValid());

    const tvTrackEdActionEditorDocument action(c_edited, name);
    EXPECT_EQ(action.GetName(), name);
    EXPECT_TRUE(action.GetPlayerHandle().isNull());
    EXPECT_TRUE(action.IsValid());
    tvTrackEdActionEditorDocument noAction;
    EXPECT_FALSE(noAction.IsValid());
}

TEST(tvTrackEdDocument, HandleReferencesAndSettersChangeTheStoredHandles)
{
    tvTrackEdDocument document;
    document.GetPlayerHandleRef() = c_player;
    EXPECT_EQ(document.GetPlayerHandle(), c_player);
    document.GetDocumentHandleRef() = c_edited;
    EXPECT_TRUE(document.IsValid());
    document.SetDocumentHandle(apiObjectHandle());
    EXPECT_FALSE(document.IsValid());
    document.SetPlayerHandle(apiObjectHandle());
    EXPECT_TRUE(document.GetPlayerHandle().isNull());
}

TEST(tvTrackEdDocument, CutSceneValidityNeedsDatabaseAndPlayerWhileConstFormLooksAtTheDocument)
{
    tvTrackEdCutSceneEditorDocument cutscene(5);
    EXPECT_EQ(cutscene.GetDatabaseId(), 5u);
    EXPECT_EQ(cutscene.GetResourceContextId(), 0u);
    EXPECT_TRUE(cutscene.GetDialogHandle().isNull());
    cutscene.SetDocumentHandle(c_edited);
    const tvTrackEdCutSceneEditorDocument& constView = cutscene;
    // cutscene is not const, so this picks the form that wants a non-zero database id and a
    // player; the id is 5 but the player is still null.
    EXPECT_FALSE(cutscene.IsValid()); // no player yet
    EXPECT_TRUE(constView.IsValid()); // the document handle alone

    cutscene.SetPlayerHandle(c_player);
    EXPECT_TRUE(cutscene.IsValid());
    cutscene.SetDatabaseId(0);
    EXPECT_FALSE(cutscene.IsValid());

    // Through the base the overriding forms are still the ones called.
    cutscene.SetDatabaseId(7);
    cutscene.SetDocumentHandle(apiObjectHandle());
    tvTrackEdDocument& base = cutscene;
    // The state is now id 7, a player and no document: the non-const form says valid and the const
    // form below says invalid, which shows that both are dispatched virtually.
    EXPECT_TRUE(base.IsValid());
    EXPECT_FALSE(static_cast<const tvTrackEdDocument&>(base).IsValid());

    cutscene.SetResourceContextId(12);
    cutscene.SetDialogHandle(apiObjectHandle(&s_dialog));
    EXPECT_EQ(cutscene.GetResourceContextId(), 12u);
    EXPECT_EQ(cutscene.GetDialogHandle(), apiObjectHandle(&s_dialog));
}

TEST(tvTrackEdDocument, CutSceneHasNoNameEvenWhenItsBaseWasGivenOne)
{
    tvTrackEdCutSceneEditorDocument cutscene;
    // Assigning through the base reference replaces the base part alone, handles and name
    // included, and is the way this test gets a name into a cut scene document.
    static_cast<tvTrackEdDocument&>(cutscene) = tvTrackEdDocument("Intro", c_edited, c_player);
    EXPECT_EQ(cutscene.GetDocumentHandle(), c_edited);
    EXPECT_EQ(cutscene.GetName(), nullptr);
    EXPECT_EQ(static_cast<const tvTrackEdDocument&>(cutscene).GetName(), nullptr);
}
