#pragma once

// Answers request lines on standard input until it ends; each reply is written at once.

namespace qc {

void stdio();

}  // namespace qc
