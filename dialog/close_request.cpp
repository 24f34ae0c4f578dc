#include "dialog/close_request.h"

namespace dialog {
inline namespace QUILLON_BUILD_NS {

CloseDecision DecideClose(const CloseState& state) {
    switch (state.run) {
    case RunPhase::BeforeErase: return {CloseAnswer::Refuse, OwnText::CloseBeforeErase};
    case RunPhase::Erasing: return {CloseAnswer::Refuse, OwnText::CloseAfterErase};
    case RunPhase::Succeeded: return {CloseAnswer::Refuse, OwnText::CloseAfterSuccess};
    case RunPhase::None: break;
    }
    if (state.identifying) return {CloseAnswer::Refuse, OwnText::CloseWhileIdentifying};
    if (state.imageChosen) return {CloseAnswer::Ask, OwnText::CloseQuestion};
    return {CloseAnswer::Close, OwnText::CloseQuestion};
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
