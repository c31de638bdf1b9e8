#pragma once

namespace lido {

// Where a note event the input controller hands on was played.
enum class NoteSource { ComputerKeys, OnScreenKeys, Midi };

}  // namespace lido
