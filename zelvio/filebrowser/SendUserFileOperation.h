#pragma once
#include "platform/WindowMessage.h"

class CUserFileOperation;
class QWidget;

// Hands a user file operation to the browser frame (WM_USER+308) and answers the
// frame's answer: 2 when it ran a move and refreshed both rows, else 0. The caller
// holds the operation meanwhile. No frame: 0.
LRESULT SendUserFileOperation(QWidget* frame, CUserFileOperation* operation);
