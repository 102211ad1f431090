// Building and freeing item lists. Items and titles come from the C heap so
// that they need nothing of the window system.
#include "qor_menu.h"

#include "assert.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void qorm__assert_fail(const char* condition, const char* file, unsigned line, const char* function)
{
    fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, condition);
    fflush(stderr);
    abort();
}

// Zero-filled, then filled, then linked in last. A title that cannot be
// copied drops the item rather than leaving a label without one.
static qorm_item* qorm__append(qorm_list* list, int32_t kind, const char* title, int32_t tag, int32_t enabled)
{
    QORM_ASSERT(list != 0);
    qorm_item* item = (qorm_item*)calloc(1, sizeof(qorm_item));
    if (!item)
        return 0;
    if (title)
    {
        item->title = strdup(title);
        if (!item->title)
        {
            free(item);
            return 0;
        }
    }
    item->kind = kind;
    item->tag = tag;
    item->enabled = enabled;
    if (list->last)
        list->last->next = item;
    else
        list->first = item;
    list->last = item;
    return item;
}

extern "C" {

qorm_list* qorm_begin(void)
{
    return (qorm_list*)calloc(1, sizeof(qorm_list));
}

// Hosts written in other languages pass null for an empty string; stopping
// the host for it would take down a program that did nothing harmful.
qorm_item* qorm_item_label(qorm_list* list, int tag, int enabled, const char* title)
{
    return qorm__append(list, QORM_ITEM_LABEL, title ? title : "", tag, enabled ? 1 : 0);
}

qorm_item* qorm_item_separator(qorm_list* list)
{
    return qorm__append(list, QORM_ITEM_SEPARATOR, 0, 0, 1);
}

qorm_item* qorm_item_sub_start(qorm_list* list, const char* title)
{
    return qorm__append(list, QORM_ITEM_SUB_START, title ? title : "", 0, 1);
}

qorm_item* qorm_item_sub_end(qorm_list* list)
{
    return qorm__append(list, QORM_ITEM_SUB_END, 0, 0, 1);
}

void qorm_end(qorm_list* list)
{
    (void)list;
}

void qorm_release(qorm_list* list)
{
    if (!list)
        return;
    qorm_item* item = list->first;
    while (item)
    {
        qorm_item* next = item->next;
        if (item->kind == QORM_ITEM_LABEL || item->kind == QORM_ITEM_SUB_START)
            free(item->title);
        free(item);
        item = next;
    }
    free(list);
}

}
