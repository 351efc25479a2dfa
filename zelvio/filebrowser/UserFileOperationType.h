#pragma once

// What a user file operation does; see CUserFileOperation::Validate.
enum UserFileOperationType : int {
    OperationUndefined = 0,  // not decided, or refused
    OperationSameFolder = 1, // the sources already lie in the destination: nothing to do
    OperationCopy = 2,
    OperationMove = 3,
    OperationDelete = 4, // set only by the Delete command
};

// The drop effects shown to the user while dragging.
using DROPEFFECT = unsigned int;
constexpr DROPEFFECT DROPEFFECT_NONE = 0;
constexpr DROPEFFECT DROPEFFECT_COPY = 1;
constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
