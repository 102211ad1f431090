// Building and releasing item lists (no window system needed).
#include "qor_menu.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(List, ItemsKeepOrderKindsTagsAndCopiedTitles)
{
    qorm_list* list = qorm_begin();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);

    char title[16];
    strcpy(title, "Open");
    qorm_item* open = qorm_item_label(list, 7, 5, title);
    strcpy(title, "Later");
    qorm_item* sep = qorm_item_separator(list);
    qorm_item* sub = qorm_item_sub_start(list, title);
    strcpy(title, "Changed");
    qorm_item* inner = qorm_item_label(list, -3, 0, "Inner");
    qorm_item* end = qorm_item_sub_end(list);
    qorm_end(list);

    struct Expect
    {
        qorm_item* m_Item;
        int m_Kind;
        const char* m_Title;
        int m_Tag;
        int m_Enabled;
    } expect[] = {
        {open, QORM_ITEM_LABEL, "Open", 7, 1},
        {sep, QORM_ITEM_SEPARATOR, nullptr, 0, 1},
        {sub, QORM_ITEM_SUB_START, "Later", 0, 1},
        {inner, QORM_ITEM_LABEL, "Inner", -3, 0},
        {end, QORM_ITEM_SUB_END, nullptr, 0, 1},
    };
    const qorm_item* item = list->first;
    for (const Expect& e : expect)
    {
        ASSERT_EQ(item, e.m_Item);
        EXPECT_EQ(item->kind, e.m_Kind);
        EXPECT_EQ(item->tag, e.m_Tag);
        EXPECT_EQ(item->enabled, e.m_Enabled);
        if (e.m_Title)
        {
            ASSERT_NE(item->title, nullptr);
            EXPECT_STREQ(item->title, e.m_Title);
            EXPECT_NE(item->title, title);
        }
        else
        {
            EXPECT_EQ(item->title, nullptr);
        }
        item = item->next;
    }
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(list->last, end);
    qorm_release(list);
}

// Titles belong only to labels and submenu starts: a pointer a host left in
// another kind's title is not the library's to free (freeing it would abort).
TEST(List, ReleaseFreesOnlyOwnTitles)
{
    static char host_text[] = "host's own";
    qorm_list* list = qorm_begin();
    qorm_item_label(list, 1, 1, "a");
    qorm_item_separator(list)->title = host_text;
    qorm_item_sub_start(list, "b");
    qorm_item_sub_end(list)->title = host_text;
    qorm_release(list);
    qorm_release(nullptr);
}

TEST(List, LongListReleasesEverything)
{
    // Run under the leak checker, a missed item or title shows up.
    qorm_list* list = qorm_begin();
    for (int i = 0; i < 1000; ++i)
    {
        qorm_item_sub_start(list, "sub");
        qorm_item_label(list, i, i & 1, "label");
        qorm_item_separator(list);
    }
    for (int i = 0; i < 1000; ++i)
        qorm_item_sub_end(list);
    int count = 0;
    for (qorm_item* item = list->first; item; item = item->next)
        ++count;
    EXPECT_EQ(count, 4000);
    qorm_release(list);
}

// Hosts in other languages pass null for an empty string: the item gets an
// empty title of its own instead of stopping the host.
TEST(List, NullTitleIsEmpty)
{
    qorm_list* list = qorm_begin();
    qorm_item* label = qorm_item_label(list, 4, 1, nullptr);
    qorm_item* sub = qorm_item_sub_start(list, nullptr);
    for (qorm_item* item : {label, sub})
    {
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->title, nullptr);
        EXPECT_STREQ(item->title, "");
    }
    EXPECT_EQ(label->tag, 4);
    EXPECT_EQ(sub->kind, QORM_ITEM_SUB_START);
    qorm_release(list);
}

TEST(ListDeathTest, NullListIsAContractViolation)
{
    EXPECT_DEATH(qorm_item_separator(nullptr), "Assertion `list != 0' failed");
    EXPECT_DEATH(qorm_item_label(nullptr, 1, 1, "A"), "Assertion `list != 0' failed");
    EXPECT_DEATH(qorm_open_menu(nullptr, 0, 0), "Assertion `list != 0' failed");
}
