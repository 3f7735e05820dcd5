#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The VM's first and only process: loads the HID modules, runs each step of
# /etc/vm-steps and hands the verdict to QEMU through the isa-debug-exit port
# (0 passed, 1 failed).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp /run /dev/shm
# A tree copied in under /tmp (a build folder there) must stay visible; the
# initramfs is in memory already, so /tmp needs its own tmpfs only when empty.
[ -n "$(ls -A /tmp)" ] || mount -t tmpfs tmp /tmp
mount -t tmpfs shm /dev/shm
chmod 1777 /tmp /dev/shm
[ -f /etc/vm-env ] && export $(cat /etc/vm-env)

verdict=0
for m in hid uhid hid-generic; do
  insmod /lib/modules/$m.ko || { echo "vm: insmod $m failed"; verdict=1; }
done

if [ $verdict -eq 0 ]; then
  while IFS= read -r step; do
    [ -n "$step" ] || continue
    echo "vm: running $step"
    if (cd /tmp && sh -c "$step" </dev/null); then
      echo "vm: step passed: $step"
    else
      echo "vm: step FAILED ($?): $step"
      verdict=1
    fi
  done < /etc/vm-steps
fi

if [ $verdict -ne 0 ]; then
  echo "vm: the kernel's last words:"
  dmesg | tail -n 30
fi
echo "vm: verdict $verdict"
printf "\\00$verdict" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
# Only reached when the port is missing; the kernel panics and QEMU stops.
exit $verdict
