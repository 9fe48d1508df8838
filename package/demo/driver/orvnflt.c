/* orvnflt.sys / orvnflt64.sys: the server's kernel driver, built for 32-bit
   and for 64-bit Windows from this one source. While it is loaded it offers
   the device \\.\OrvnFlt, through which the server and the administration
   tool ask which driver is running. */
#include <ntddk.h>

#include "orvnflt_version.h"

static UNICODE_STRING deviceName = RTL_CONSTANT_STRING(L"\\Device\\OrvnFlt");
static UNICODE_STRING linkName = RTL_CONSTANT_STRING(L"\\DosDevices\\OrvnFlt");

/* Same code as kIoctlOrvnFltIdentify of orvnflt.h, for user programs. */
static const ULONG identifyCode = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);

static NTSTATUS identify(PIRP irp, PIO_STACK_LOCATION stack, ULONG_PTR* written) {
  char text[64];
  const char* arch = sizeof(void*) == 8 ? " x64" : " x86";
  size_t n = 0, i;
  for (i = 0; kOrvnFltVersionText[i]; ++i) text[n++] = kOrvnFltVersionText[i];
  for (i = 0; arch[i]; ++i) text[n++] = arch[i];
  text[n++] = '\0';
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < n) return STATUS_BUFFER_TOO_SMALL;
  RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, text, n);
  *written = n;
  return STATUS_SUCCESS;
}

static NTSTATUS NTAPI dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR written = 0;
  (void)device;
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    status = stack->Parameters.DeviceIoControl.IoControlCode == identifyCode
                 ? identify(irp, stack, &written)
                 : STATUS_INVALID_DEVICE_REQUEST;
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = written;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static void NTAPI unload(PDRIVER_OBJECT driver) {
  IoDeleteSymbolicLink(&linkName);
  IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  PDEVICE_OBJECT device;
  NTSTATUS status;
  (void)registryPath;
  status = IoCreateDevice(driver, 0, &deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  status = IoCreateSymbolicLink(&linkName, &deviceName);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
