// What the board asks of each of its parts (the models of CORVANE_BOARD_PARTS, sim/board.h).
//
// Every part keeps its own state, saved and restored whole (PartState, sim/part_state.h); an
// on-chip model also serves its registers of the chip's description (Peripheral). Beyond
// that a part has, when it needs them, any of these members, which the board finds at
// compile time (a part without one has the default, at no cost):
//
//   Ticks NextEventTime(Ticks now) const;
//     The earliest virtual time after `now` (the board's clock) at which the part changes on
//     its own, with no bus access in between (a timeout, a power cut); kNever when none is
//     pending. The board's next event is the earliest of its parts' (Board::NextEventTime):
//     the engines run the core unchecked until then. Default: never.
//
//   std::uint32_t InterruptLines() const;
//     The levels of the part's interrupt source lines now: each source is its bit of the
//     interrupt controller's IRQSIG and FIQSIG (its field of FIQEN in the description, e.g.
//     hw::FIQEN_TIMER2), set while the source is raised. The board hands the lines of all its
//     parts to the interrupt controller, which combines them with its enable masks; the
//     controller knows no source by name. Default: no lines.
//
//   static constexpr bool kWritesMayRaiseEvents = true;
//     For a part whose register writes may change the FIQ line or when the next event falls
//     in core cycles although it has neither member above (the interrupt controller's enable
//     masks; power control's clock divider). A part with either member has it implied: a
//     write may move its event or raise its line. The emulator asks for a boundary after such
//     a write (Board::WriteMayRaiseEvent). Default: false.
//
// Levels and event times are asked for, not pushed: the models follow the clock lazily, so a
// part works out its state for now when asked, and nothing ticks between events.
#ifndef CORVANE_SIM_BOARD_PART_H
#define CORVANE_SIM_BOARD_PART_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "sim/clock.h"

namespace corvane::sim {

// Whether a part has each member.
template <typename P, typename = void>
struct HasNextEventTime : std::false_type {};
template <typename P>
struct HasNextEventTime<P, std::void_t<decltype(std::declval<const P &>().NextEventTime(Ticks{}))>>
    : std::true_type {};

template <typename P, typename = void>
struct HasInterruptLines : std::false_type {};
template <typename P>
struct HasInterruptLines<P, std::void_t<decltype(std::declval<const P &>().InterruptLines())>>
    : std::true_type {};

template <typename P, typename = void>
struct SaysWritesMayRaiseEvents : std::false_type {};
template <typename P>
struct SaysWritesMayRaiseEvents<P, std::void_t<decltype(P::kWritesMayRaiseEvents)>>
    : std::bool_constant<P::kWritesMayRaiseEvents> {};

template <typename P>
Ticks NextEventOf(const P &part, Ticks now) {
  if constexpr (HasNextEventTime<P>::value) {
    static_assert(std::is_same_v<decltype(part.NextEventTime(now)), Ticks>);
    return part.NextEventTime(now);
  } else {
    return kNever;
  }
}

template <typename P>
std::uint32_t InterruptLinesOf(const P &part) {
  if constexpr (HasInterruptLines<P>::value) {
    static_assert(std::is_same_v<decltype(part.InterruptLines()), std::uint32_t>);
    return part.InterruptLines();
  } else {
    return 0;
  }
}

template <typename P>
constexpr bool WritesMayRaiseEvents() {
  return HasNextEventTime<P>::value || HasInterruptLines<P>::value ||
         SaysWritesMayRaiseEvents<P>::value;
}

}  // namespace corvane::sim

#endif
