/*
 * Dialog and control ids that boxes.cpp uses to load dialogs and reach controls.
 */
#pragma once
#define IDD_YESNOALL 130
#define IDD_FORM 200
#define IDC_QUESTION 1000
#define IDC_YESTOALL 1060
#define IDC_NAME 100
#define IDC_REMEMBER 101
#define IDC_APPLY 102
