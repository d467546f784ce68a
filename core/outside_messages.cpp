/*
 * Lists which messages are accepted from outside with their data sizes, passes an accepted one on
 * to the user-interface queue, and packs and reads the two-text block some of them carry. The
 * handler calls ReadTwoTextRequest, which unwraps lParam for ReadTwoTexts.
 */
#include "core/outside_messages.h"

#include <memory>

#include "core/connection_request.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"

namespace kv {
namespace {

std::string FieldText(std::string_view field) {
    // Without a zero, find gives npos and the whole 500-byte field is returned, which
    // FitsTwoTextField then rejects.
    return std::string(field.substr(0, field.find('\0')));
}

} // namespace

std::vector<plat::IpcRule> OutsideMessageRules() {
    constexpr auto kBlock = static_cast<uint32_t>(kTwoTextBlockSize);
    return {
        {WM_COPYDATA, kBlock},      {WM_ADD_URL, kBlock}, {WM_SET_ADD_TASK_TEXTS, kBlock},
        {WM_ACTIVATE_INSTANCE, 0},  {WM_SHOW_TIPS, 0},    {WM_SHOW_LB_GROUP, 0},
        {WM_SHOW_LB_PROPERTIES, 0}, {WM_SHOW_ABOUT, 0},   {WM_TEST_PLUGIN, 0},
    };
}

void DeliverOutsideMessage(plat::IpcMessage message) {
    if (message.data.empty()) {
        plat::PostMessage(message.msg);
        return;
    }
    // Shared ownership keeps the bytes alive after this function returns, until the queued call
    // has run.
    auto held = std::make_shared<plat::IpcMessage>(std::move(message));
    plat::UiQueue::Instance().PostCall([held] {
        // Built inside the queued call, since its address must stay valid while the handler runs.
        MessageParamBlock block;
        block.Size = static_cast<uint32_t>(held->data.size());
        block.Data = held->data.data();
        plat::SendMessage(held->msg, 0, reinterpret_cast<int64_t>(&block));
    });
}

std::string PackTwoTexts(std::string_view first, std::string_view second) {
    std::string block(kTwoTextBlockSize, '\0');
    // As many bytes are replaced as inserted, so the block keeps its 1000 bytes and the second
    // field its offset.
    block.replace(0, std::min(first.size(), kTwoTextFieldSize), first.substr(0, kTwoTextFieldSize));
    block.replace(kTwoTextFieldSize, std::min(second.size(), kTwoTextFieldSize),
                  second.substr(0, kTwoTextFieldSize));
    return block;
}

TwoTextsRead ReadTwoTexts(std::string_view block, TwoTexts* out) {
    // A longer block is accepted and its extra bytes are ignored.
    if (block.size() < kTwoTextBlockSize)
        return TwoTextsRead::Missing;
    out->first = FieldText(block.substr(0, kTwoTextFieldSize));
    out->second = FieldText(block.substr(kTwoTextFieldSize, kTwoTextFieldSize));
    return FitsTwoTextField(out->first) && FitsTwoTextField(out->second) ? TwoTextsRead::Read
                                                                         : TwoTextsRead::TooLong;
}

TwoTextsRead ReadTwoTextRequest(int64_t lparam, TwoTexts* out) {
    const auto* block = reinterpret_cast<const MessageParamBlock*>(lparam);
    if (block == nullptr || block->Data == nullptr)
        return TwoTextsRead::Missing;
    return ReadTwoTexts(std::string_view(static_cast<const char*>(block->Data), block->Size), out);
}

} // namespace kv
