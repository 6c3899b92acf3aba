/*
 * Wraps QComboBox so each item keeps its 64-bit value as a qlonglong in its item data. The
 * index-based accessors answer any out-of-range index with a neutral value and never pass it on to
 * Qt.
 */
#include "platform/qt/drop_down_list.h"

#include "platform/qt/qt_text.h"

namespace yejian::platform {

DropDownList::DropDownList(QWidget* window, const char* form_name, ControlPlace place)
    : QComboBox(window)
{
    place_control(*this, form_name, place);
    setEditable(false);
}

void DropDownList::add_item(std::string_view text, std::int64_t value)
{
    addItem(to_qstring(text), QVariant::fromValue<qlonglong>(value));
}

void DropDownList::select_item(int k)
{
    // With 3 items, select_item(5) sets index -1, which Qt shows as no selection.
    setCurrentIndex(k >= 0 && k < count() ? k : -1);
}

std::string DropDownList::item_text(int k) const
{
    if (k < 0 || k >= count())
        return {};
    return itemText(k).toStdString();
}

std::int64_t DropDownList::item_value(int k) const
{
    if (k < 0 || k >= count())
        return -1;
    return itemData(k).toLongLong();
}

} // namespace yejian::platform
