#pragma once
// The Upload window's start button says what a batch does: one file every 20 seconds, the
// pause the plan keeps unless told otherwise (app::default_pause_seconds). Waiting for a click
// it invites one; while the batch runs it asks for none.

#include <string_view>

namespace yejian::gui {

inline constexpr std::string_view idle_start_caption = "第三步：点此开始上传（20秒完成一张）";
inline constexpr std::string_view running_start_caption = "正在为您上传  20秒/张  请勿再次点击";

} // namespace yejian::gui
