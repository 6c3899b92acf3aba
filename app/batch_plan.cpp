#include "app/batch_plan.h"

namespace yejian::app {

BatchRow row_taking_up(const journal::RowRecord& earlier, int position)
{
    BatchRow row{position, earlier.path, earlier.board_id, earlier.board_title};
    row.takes_up = earlier.key;
    row.content_sha256 = earlier.content_sha256.value_or(std::string());
    switch (journal::recovery_of(earlier)) {
    case journal::Recovery::create_pin:
        row.start = RowStart::create_pin;
        row.file_id = earlier.file_id.value_or(0);
        break;
    case journal::Recovery::set_source:
        row.start = RowStart::set_source;
        row.file_id = earlier.file_id.value_or(0);
        row.pin_id = earlier.pin_id.value_or(std::string());
        break;
    case journal::Recovery::none:
    case journal::Recovery::whole:
    case journal::Recovery::unsure: // sent again whole, on the user's word only
        break;
    }
    return row;
}

} // namespace yejian::app
