<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ImageHistory</name>
    <message>
        <source>Add I2C bank</source>
        <translation>添加 I2C 组</translation>
    </message>
    <message>
        <source>Remove I2C bank</source>
        <translation>删除 I2C 组</translation>
    </message>
    <message>
        <source>Add AGC/IR bank</source>
        <translation>添加 AGC/IR 组</translation>
    </message>
    <message>
        <source>Remove AGC/IR bank</source>
        <translation>删除 AGC/IR 组</translation>
    </message>
    <message>
        <source>Add EQ bank</source>
        <translation>添加 EQ 组</translation>
    </message>
    <message>
        <source>Remove EQ bank</source>
        <translation>删除 EQ 组</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>撤销 %1</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>重做 %1</translation>
    </message>
    <message>
        <source>Change EEPROM type</source>
        <translation>更改 EEPROM 型号</translation>
    </message>
    <message>
        <source>Edit image</source>
        <translation>编辑映像</translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation>编辑 %1</translation>
    </message>
    <message>
        <source>Edit %1 fields</source>
        <translation>编辑 %1 个字段</translation>
    </message>
</context>
<context>
    <name>IrKeys</name>
    <message>
        <source>Key0(VOLUP):</source>
        <translation>按键0(VOLUP)：</translation>
    </message>
    <message>
        <source>Key1(VOLDN):</source>
        <translation>按键1(VOLDN)：</translation>
    </message>
    <message>
        <source>Key2(MUTEP):</source>
        <translation>按键2(MUTEP)：</translation>
    </message>
    <message>
        <source>Key3(MUTER):</source>
        <translation>按键3(MUTER)：</translation>
    </message>
    <message>
        <source>Key4(NEXT_TRACK):</source>
        <translation>按键4(NEXT_TRACK)：</translation>
    </message>
    <message>
        <source>Key5(PRE_TRACK):</source>
        <translation>按键5(PRE_TRACK)：</translation>
    </message>
    <message>
        <source>Key6(STOP):</source>
        <translation>按键6(STOP)：</translation>
    </message>
    <message>
        <source>Key7(PLAY_PAUSE):</source>
        <translation>按键7(PLAY_PAUSE)：</translation>
    </message>
    <message>
        <source>Key8(USER_KEY):</source>
        <translation>按键8(USER_KEY)：</translation>
    </message>
    <message>
        <source>Key9(EQ_NEXT):</source>
        <translation>按键9(EQ_NEXT)：</translation>
    </message>
    <message>
        <source>Key10(S3D):</source>
        <translation>按键10(S3D)：</translation>
    </message>
    <message>
        <source>Key11(PATH_SEL_INV):</source>
        <translation>按键11(PATH_SEL_INV)：</translation>
    </message>
    <message>
        <source>Key12(INSEL_INV):</source>
        <translation>按键12(INSEL_INV)：</translation>
    </message>
    <message>
        <source>Key13(KEY_RENC_IN_INV):</source>
        <translation>按键13(KEY_RENC_IN_INV)：</translation>
    </message>
    <message>
        <source>Key14(GP009):</source>
        <translation>按键14(GP009)：</translation>
    </message>
    <message>
        <source>Key15(GP008):</source>
        <translation>按键15(GP008)：</translation>
    </message>
    <message>
        <source>Key16(GP007):</source>
        <translation>按键16(GP007)：</translation>
    </message>
    <message>
        <source>Key17(GP006):</source>
        <translation>按键17(GP006)：</translation>
    </message>
    <message>
        <source>Key18(GP005):</source>
        <translation>按键18(GP005)：</translation>
    </message>
    <message>
        <source>Key19(GP004):</source>
        <translation>按键19(GP004)：</translation>
    </message>
    <message>
        <source>Key20(GP003):</source>
        <translation>按键20(GP003)：</translation>
    </message>
    <message>
        <source>Key21(GP002):</source>
        <translation>按键21(GP002)：</translation>
    </message>
    <message>
        <source>Key22(GP001):</source>
        <translation>按键22(GP001)：</translation>
    </message>
    <message>
        <source>Key23(GP000):</source>
        <translation>按键23(GP000)：</translation>
    </message>
    <message>
        <source>Key11(PATH_SEL-):</source>
        <translation>按键11(PATH_SEL-)：</translation>
    </message>
    <message>
        <source>Key13(kEY_RENC):</source>
        <translation>按键13(kEY_RENC)：</translation>
    </message>
</context>
<context>
    <name>ShownText</name>
    <message>
        <source>No data load!</source>
        <translation>未加载数据！</translation>
    </message>
    <message>
        <source>Loading data from file...</source>
        <translation>正在从文件加载数据...</translation>
    </message>
    <message>
        <source>Load data from file canceled</source>
        <translation>已取消从文件加载数据</translation>
    </message>
    <message>
        <source>File format is invalid!</source>
        <translation>文件格式无效！</translation>
    </message>
    <message>
        <source>Loading data from bin file fail!(%d)</source>
        <translation>从 bin 文件加载数据失败！(%d)</translation>
    </message>
    <message>
        <source>Loading data from hex file fail!(%d)</source>
        <translation>从 hex 文件加载数据失败！(%d)</translation>
    </message>
    <message>
        <source>Loading data from bin file success</source>
        <translation>从 bin 文件加载数据成功</translation>
    </message>
    <message>
        <source>Loading data from hex file success</source>
        <translation>从 hex 文件加载数据成功</translation>
    </message>
    <message>
        <source>Loading data from Intel HEX file fail! Cannot read it: %s</source>
        <translation>从 Intel HEX 文件加载数据失败！无法读取：%s</translation>
    </message>
    <message>
        <source>Loading data from Intel HEX file fail! Line %zu, column %zu: %s</source>
        <translation>从 Intel HEX 文件加载数据失败！第 %zu 行，第 %zu 列：%s</translation>
    </message>
    <message>
        <source>Loading data from Intel HEX file success</source>
        <translation>从 Intel HEX 文件加载数据成功</translation>
    </message>
    <message>
        <source>Loading data from EEPROM!</source>
        <translation>正在从 EEPROM 读取数据！</translation>
    </message>
    <message>
        <source>Loading data from EEPROM fail!(%d)</source>
        <translation>从 EEPROM 读取数据失败！(%d)</translation>
    </message>
    <message>
        <source>Loading data from EEPROM success</source>
        <translation>从 EEPROM 读取数据成功</translation>
    </message>
    <message>
        <source>Invalid character</source>
        <translation>无效字符</translation>
    </message>
    <message>
        <source>Save changes before closing?</source>
        <translation>关闭前是否保存更改？</translation>
    </message>
    <message>
        <source>Write data to file canceled!</source>
        <translation>已取消写入文件！</translation>
    </message>
    <message>
        <source>Write data to file fail!(%d)</source>
        <translation>写入文件失败！(%d)</translation>
    </message>
    <message>
        <source>Write data to file success</source>
        <translation>写入文件成功</translation>
    </message>
    <message>
        <source>The AGC/IR bank lies beyond the end of the EEPROM: the page shows the defaults and writes nothing.</source>
        <translation>AGC/IR 组超出 EEPROM 容量：本页显示默认值，不写入任何数据。</translation>
    </message>
    <message>
        <source>No Bank is selected</source>
        <translation>未选择任何组</translation>
    </message>
    <message>
        <source>Invalid characters</source>
        <translation>含有无效字符</translation>
    </message>
    <message>
        <source>Choose where to write first</source>
        <translation>请先选择写入目标</translation>
    </message>
    <message>
        <source>Write data to hex file</source>
        <translation>写入数据到 hex 文件</translation>
    </message>
    <message>
        <source>Write data to bin file</source>
        <translation>写入数据到 bin 文件</translation>
    </message>
    <message>
        <source>Write data to EEPROM</source>
        <translation>写入数据到 EEPROM</translation>
    </message>
    <message>
        <source>Write data to EEPROM fail!(%d)</source>
        <translation>写入 EEPROM 失败！(%d)</translation>
    </message>
    <message>
        <source>Load data to EEPROM fail!(%d)</source>
        <translation>EEPROM 回读失败！(%d)</translation>
    </message>
    <message>
        <source>Data compare fail!</source>
        <translation>数据校验失败！</translation>
    </message>
    <message>
        <source>Write data to EEPROM success!</source>
        <translation>写入 EEPROM 成功！</translation>
    </message>
    <message>
        <source>File length is greater than %d bytes, read only the first %d bytes!</source>
        <translation>文件长度超过 %d 字节，只读取前 %d 字节！</translation>
    </message>
    <message>
        <source>File length is only %d bytes, the remaining %d bytes used to add 0xff</source>
        <translation>文件长度只有 %d 字节，其余 %d 字节填充 0xff</translation>
    </message>
    <message>
        <source>%s is no hex digit</source>
        <translation>%s 不是十六进制数字</translation>
    </message>
    <message>
        <source>the digit %s has no partner</source>
        <translation>数字 %s 缺少配对的另一位</translation>
    </message>
    <message>
        <source>the record says %u data bytes but holds %d</source>
        <translation>记录声明 %u 个数据字节，实际有 %d 个</translation>
    </message>
    <message>
        <source>checksum %02X is wrong, the record&apos;s bytes give %02X</source>
        <translation>校验和 %02X 错误，按记录字节计算应为 %02X</translation>
    </message>
    <message>
        <source>record type %02X is none of 00, 01, 02, 03, 04, 05</source>
        <translation>记录类型 %02X 不是 00、01、02、03、04、05 中的任何一种</translation>
    </message>
    <message>
        <source>address %04lX..%04lX is past the %u-byte EEPROM</source>
        <translation>地址 %04lX..%04lX 超出 %u 字节的 EEPROM</translation>
    </message>
    <message>
        <source>%s Failed! 
Error code: 0x%.8x</source>
        <translation>%s 失败！
错误码：0x%.8x</translation>
    </message>
    <message>
        <source>Load data from EEPROM......%d%%</source>
        <translation>正在从 EEPROM 读取数据......%d%%</translation>
    </message>
    <message>
        <source>Writing data to EEPROM......%d%%</source>
        <translation>正在写入数据到 EEPROM......%d%%</translation>
    </message>
    <message>
        <source>Can not open the device!
%s. To give your desktop user access, install the udev rule (see README) and re-plug the chip.</source>
        <translation>无法打开设备！
%s。如需让桌面用户访问设备，请安装 udev 规则（见 README）并重新插拔芯片。</translation>
    </message>
    <message>
        <source>Open device fail! Synchronize mode disable!
%s. To give your desktop user access, install the udev rule (see README) and re-plug the chip.</source>
        <translation>打开设备失败！同步模式已关闭！
%s。如需让桌面用户访问设备，请安装 udev 规则（见 README）并重新插拔芯片。</translation>
    </message>
    <message>
        <source>Get register 0x%03x fail! Synchronize mode disable!</source>
        <translation>读取寄存器 0x%03x 失败！同步模式已关闭！</translation>
    </message>
    <message>
        <source>Set register 0x%03x fail! Synchronize mode disable!</source>
        <translation>设置寄存器 0x%03x 失败！同步模式已关闭！</translation>
    </message>
    <message>
        <source>Get register 0x%03x fail!</source>
        <translation>读取寄存器 0x%03x 失败！</translation>
    </message>
    <message>
        <source>Set register 0x%03x fail!</source>
        <translation>设置寄存器 0x%03x 失败！</translation>
    </message>
    <message>
        <source>Offset 0x%04x: unused</source>
        <translation>偏移 0x%04x：未使用</translation>
    </message>
    <message>
        <source>Offset 0x%04x in %s: no field uses it, it is kept as it is</source>
        <translation>偏移 0x%04x，位于 %s：无字段使用，保持原值</translation>
    </message>
    <message>
        <source>Offset 0x%04x in %s</source>
        <translation>偏移 0x%04x，位于 %s</translation>
    </message>
    <message>
        <source>%s · %s = %s</source>
        <translation>%s · %s = %s</translation>
    </message>
    <message>
        <source>Add I2C Initial Bank%d fail!</source>
        <translation>添加 I2C 初始化组%d 失败！</translation>
    </message>
    <message>
        <source>Remove EQ Extend Bank%d fail!</source>
        <translation>删除 EQ 扩展组%d 失败！</translation>
    </message>
    <message>
        <source>I2C device is busy(timeout)!</source>
        <translation>I2C 设备忙（超时）！</translation>
    </message>
    <message>
        <source>Can not open the device!</source>
        <translation>无法打开设备！</translation>
    </message>
    <message>
        <source>Open device fail! Synchronize mode disable!</source>
        <translation>打开设备失败！同步模式已关闭！</translation>
    </message>
    <message>
        <source>The chip was disconnected; Synchronize is off.</source>
        <translation>芯片已断开连接，同步已关闭。</translation>
    </message>
    <message>
        <source>Data format does not match the device type!
Convert format when write data?</source>
        <translation>数据格式与器件型号不符！
写入时是否转换格式？</translation>
    </message>
    <message>
        <source>Out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>Rom size is not enough!</source>
        <translation>ROM 容量不足！</translation>
    </message>
    <message>
        <source>Add AGCIR Bank fail!</source>
        <translation>添加 AGCIR 组失败！</translation>
    </message>
    <message>
        <source>Remove AGCIR Bank fail!</source>
        <translation>删除 AGCIR 组失败！</translation>
    </message>
    <message>
        <source>a record starts with &apos;:&apos;</source>
        <translation>记录应以 &apos;:&apos; 开头</translation>
    </message>
    <message>
        <source>the record is too short (a record has at least 11 characters)</source>
        <translation>记录太短（一条记录至少 11 个字符）</translation>
    </message>
    <message>
        <source>an extended address record holds 2 data bytes</source>
        <translation>扩展地址记录应含 2 个数据字节</translation>
    </message>
    <message>
        <source>the end-of-file record holds no data</source>
        <translation>文件结束记录不应含数据</translation>
    </message>
    <message>
        <source>Generic setting</source>
        <translation>通用设置</translation>
    </message>
    <message>
        <source>3D setting</source>
        <translation>3D 设置</translation>
    </message>
    <message>
        <source>I2C initial bank</source>
        <translation>I2C 初始化组</translation>
    </message>
    <message>
        <source>AGC/IR setting</source>
        <translation>AGC/IR 设置</translation>
    </message>
    <message>
        <source>IR key codes</source>
        <translation>红外键码</translation>
    </message>
    <message>
        <source>AGC setting</source>
        <translation>AGC 设置</translation>
    </message>
    <message>
        <source>EQ bank</source>
        <translation>EQ 组</translation>
    </message>
    <message>
        <source>bin file(*.bin)</source>
        <translation>bin 文件(*.bin)</translation>
    </message>
    <message>
        <source>hex file(*.hex)</source>
        <translation>hex 文件(*.hex)</translation>
    </message>
    <message>
        <source>hex file (*.hex)</source>
        <translation>hex 文件 (*.hex)</translation>
    </message>
    <message>
        <source>Intel HEX (*.ihx *.ihex)</source>
        <translation>Intel HEX 文件 (*.ihx *.ihex)</translation>
    </message>
    <message>
        <source>Cannot write %s: %s</source>
        <translation>无法写入 %s：%s</translation>
    </message>
    <message>
        <source>a config is written by pelmora-cli encode; the window writes .bin, .hex and Intel HEX images</source>
        <translation>配置文件请用 pelmora-cli encode 写入；窗口只写 .bin、.hex 和 Intel HEX 映像</translation>
    </message>
    <message>
        <source>Cannot read %s: %s</source>
        <translation>无法读取 %s：%s</translation>
    </message>
    <message>
        <source>Cannot read %s: line %zu, column %zu: %s</source>
        <translation>无法读取 %s：第 %zu 行，第 %zu 列：%s</translation>
    </message>
    <message>
        <source>Cannot write %s: %s (%s)</source>
        <translation>无法写入 %s：%s（%s）</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>没有该文件或目录</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>is a directory</source>
        <translation>是一个文件夹</translation>
    </message>
    <message>
        <source>is a character device, not a file</source>
        <translation>是字符设备，不是文件</translation>
    </message>
    <message>
        <source>is a block device, not a file</source>
        <translation>是块设备，不是文件</translation>
    </message>
    <message>
        <source>is a socket, not a file</source>
        <translation>是套接字，不是文件</translation>
    </message>
    <message>
        <source>is a FIFO that nothing was written into (start its writer first)</source>
        <translation>是一个没有写入任何数据的 FIFO（请先启动其写入方）</translation>
    </message>
    <message>
        <source>it is not a .hex image</source>
        <translation>不是 .hex 映像</translation>
    </message>
    <message>
        <source>cannot create a file in its folder</source>
        <translation>无法在其文件夹中创建文件</translation>
    </message>
    <message>
        <source>writing failed</source>
        <translation>写入失败</translation>
    </message>
    <message>
        <source>cannot replace it</source>
        <translation>无法替换该文件</translation>
    </message>
    <message>
        <source>it is a directory</source>
        <translation>它是一个文件夹</translation>
    </message>
    <message>
        <source>it is not a regular file, a FIFO or a character device</source>
        <translation>它不是普通文件、FIFO 或字符设备</translation>
    </message>
    <message>
        <source>cannot open it for writing (a FIFO needs a reader)</source>
        <translation>无法打开以写入（FIFO 需要读取方）</translation>
    </message>
    <message>
        <source>the new content could not be flushed to the disk; the old file is kept</source>
        <translation>新内容无法刷新到磁盘；保留原文件</translation>
    </message>
    <message>
        <source>the new content is in place, but its folder could not be flushed to the disk, so it may not survive a power cut</source>
        <translation>新内容已写入，但其文件夹无法刷新到磁盘，断电后可能丢失</translation>
    </message>
    <message>
        <source>writing in place failed part way; the file may be damaged</source>
        <translation>原地写入中途失败；文件可能已损坏</translation>
    </message>
    <message>
        <source>the file may not be written; it is kept as it was</source>
        <translation>该文件不允许写入；保持原样</translation>
    </message>
    <message>
        <source>its owner or group cannot be kept, so it is not replaced; it is kept as it was</source>
        <translation>无法保留其所有者或组，因此不替换；保持原样</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>权限不足</translation>
    </message>
    <message>
        <source>no space left on the device</source>
        <translation>设备上没有剩余空间</translation>
    </message>
    <message>
        <source>the disk quota is used up</source>
        <translation>磁盘配额已用完</translation>
    </message>
    <message>
        <source>read-only file system</source>
        <translation>只读文件系统</translation>
    </message>
    <message>
        <source>no such file or folder</source>
        <translation>没有该文件或文件夹</translation>
    </message>
    <message>
        <source>no such folder</source>
        <translation>没有该文件夹</translation>
    </message>
    <message>
        <source>name too long</source>
        <translation>名称过长</translation>
    </message>
    <message>
        <source>a part of the path is not a folder</source>
        <translation>路径中的某一部分不是文件夹</translation>
    </message>
    <message>
        <source>too many symbolic links</source>
        <translation>符号链接过多</translation>
    </message>
    <message>
        <source>input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>file too large</source>
        <translation>文件过大</translation>
    </message>
    <message>
        <source>nothing reads it</source>
        <translation>没有读取方</translation>
    </message>
    <message>
        <source>its reader went away</source>
        <translation>读取方已离开</translation>
    </message>
    <message>
        <source>This file has no chip image mark (C7 6x): it may not be an image</source>
        <translation>此文件没有芯片映像标记（C7 6x）：它可能不是映像文件</translation>
    </message>
    <message>
        <source>The image&apos;s bank chain runs past %u bytes: the chip may be a larger EEPROM than %s</source>
        <translation>映像的存储组链超出 %u 字节：芯片的 EEPROM 可能比 %s 更大</translation>
    </message>
    <message>
        <source>The image&apos;s bank chain runs past %u bytes, the largest EEPROM: the image may be damaged</source>
        <translation>映像的存储组链超出 %u 字节（最大的 EEPROM）：映像可能已损坏</translation>
    </message>
    <message>
        <source>The chip was unplugged during the read: plug it in and read again</source>
        <translation>读取期间芯片被拔出：请插入芯片后重新读取</translation>
    </message>
    <message>
        <source>The chip was unplugged during the write; its EEPROM is incomplete: write again</source>
        <translation>写入期间芯片被拔出；其 EEPROM 内容不完整：请重新写入</translation>
    </message>
    <message>
        <source>The chip was unplugged during the read-back; its EEPROM was written but not checked: write again</source>
        <translation>回读期间芯片被拔出；EEPROM 已写入但未经校验：请重新写入</translation>
    </message>
    <message>
        <source>it is a config, not an image file</source>
        <translation>这是配置文件，不是映像文件</translation>
    </message>
    <message>
        <source>its name says no image format (.bin, .hex, .ihx or .ihex)</source>
        <translation>文件名未表明映像格式（.bin、.hex、.ihx 或 .ihex）</translation>
    </message>
</context>
<context>
    <name>SyncPage</name>
    <message>
        <source>Synchronize</source>
        <translation>实时同步</translation>
    </message>
</context>
<context>
    <name>pelmora::AboutDialog</name>
    <message>
        <source>關於 Pelmora</source>
        <translation>关于 Pelmora</translation>
    </message>
    <message>
        <source>Pelmora, 1.0 版</source>
        <translation>Pelmora，1.0 版</translation>
    </message>
    <message>
        <source>確定</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>pelmora::AgcIrPage</name>
    <message>
        <source>AGC/IR Bank Existed </source>
        <translation>存在 AGC/IR 组 </translation>
    </message>
    <message>
        <source>IR Setting</source>
        <translation>红外设置</translation>
    </message>
    <message>
        <source>IR Enable</source>
        <translation>红外使能</translation>
    </message>
    <message>
        <source>IR Data Mode</source>
        <translation>红外数据模式</translation>
    </message>
    <message>
        <source>24 Key (mode0)</source>
        <translation>24 键 (mode0)</translation>
    </message>
    <message>
        <source>16 Key (mode1)</source>
        <translation>16 键 (mode1)</translation>
    </message>
    <message>
        <source> 8 Key (mode3)</source>
        <translation> 8 键 (mode3)</translation>
    </message>
    <message>
        <source>NEC_IR Custom Code0:</source>
        <translation>NEC_IR 用户码0：</translation>
    </message>
    <message>
        <source>NEC_IR Custom Code1:</source>
        <translation>NEC_IR 用户码1：</translation>
    </message>
    <message>
        <source>24 Key</source>
        <translation>24 键</translation>
    </message>
    <message>
        <source>16 Key</source>
        <translation>16 键</translation>
    </message>
    <message>
        <source>8 Key</source>
        <translation>8 键</translation>
    </message>
    <message>
        <source>AGC Setting</source>
        <translation>AGC 设置</translation>
    </message>
    <message>
        <source>AGC Set Enable</source>
        <translation>AGC 设置使能</translation>
    </message>
    <message>
        <source>AGC SETTING</source>
        <translation>AGC 参数设置</translation>
    </message>
</context>
<context>
    <name>pelmora::AgcSettingDialog</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>pelmora::EqGainPage</name>
    <message>
        <source>EQ Extend Bank%1</source>
        <translation>EQ 扩展组%1</translation>
    </message>
    <message>
        <source>EQ Extend Bank Setting</source>
        <translation>EQ 扩展组设置</translation>
    </message>
    <message>
        <source>EQ Bypass</source>
        <translation>EQ 旁路</translation>
    </message>
    <message>
        <source>3D Enable</source>
        <translation>3D 使能</translation>
    </message>
    <message>
        <source>3D LED Enable</source>
        <translation>3D LED 使能</translation>
    </message>
    <message>
        <source>EQ LED Enable</source>
        <translation>EQ LED 使能</translation>
    </message>
    <message>
        <source>EQ Bank End</source>
        <translation>EQ 组结束</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>EQ Bank List</source>
        <translation>EQ 组列表</translation>
    </message>
</context>
<context>
    <name>pelmora::GenericPage</name>
    <message>
        <source>Product String Control</source>
        <translation>产品字符串控制</translation>
    </message>
    <message>
        <source>Serial Number Control</source>
        <translation>序列号控制</translation>
    </message>
    <message>
        <source>Manufacturer String Control</source>
        <translation>厂商字符串控制</translation>
    </message>
    <message>
        <source>Selector Unit</source>
        <translation>选择器单元</translation>
    </message>
    <message>
        <source>MIC Boost Control</source>
        <translation>MIC 增强控制</translation>
    </message>
    <message>
        <source>MIC Boost default</source>
        <translation>MIC 增强默认开</translation>
    </message>
    <message>
        <source>R Channel</source>
        <translation>右声道</translation>
    </message>
    <message>
        <source>L Channel</source>
        <translation>左声道</translation>
    </message>
    <message>
        <source>Check For Enable</source>
        <translation>勾选以启用</translation>
    </message>
    <message>
        <source>ADC High Pass Filter</source>
        <translation>ADC 高通滤波</translation>
    </message>
    <message>
        <source>VID:</source>
        <translation>VID：</translation>
    </message>
    <message>
        <source>PID:</source>
        <translation>PID：</translation>
    </message>
    <message>
        <source>Serial Number:</source>
        <translation>序列号：</translation>
    </message>
    <message>
        <source>Product String:</source>
        <translation>产品字符串：</translation>
    </message>
    <message>
        <source>Manufacturer String:</source>
        <translation>厂商字符串：</translation>
    </message>
    <message>
        <source>User Define Information:</source>
        <translation>用户自定义信息：</translation>
    </message>
    <message>
        <source>I2C Address:</source>
        <translation>I2C 地址：</translation>
    </message>
    <message>
        <source>EQ Bank Index:</source>
        <translation>EQ 组索引：</translation>
    </message>
    <message>
        <source>Play Volume Default</source>
        <translation>播放音量默认值</translation>
    </message>
    <message>
        <source>Record Volume Default</source>
        <translation>录音音量默认值</translation>
    </message>
    <message>
        <source>Mixer Volume Default</source>
        <translation>混音音量默认值</translation>
    </message>
    <message>
        <source>Maximum Power Default</source>
        <translation>最大功率默认值</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>最小</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>最大</translation>
    </message>
</context>
<context>
    <name>pelmora::I2cInitialPage</name>
    <message>
        <source>I2C Initial Bank%1</source>
        <translation>I2C 初始化组%1</translation>
    </message>
    <message>
        <source>Init Reg Addr%1:</source>
        <translation>初始化寄存器地址%1：</translation>
    </message>
    <message>
        <source>Init Reg Data%1:</source>
        <translation>初始化寄存器数据%1：</translation>
    </message>
    <message>
        <source>Write Cycle Time:</source>
        <translation>写周期时间：</translation>
    </message>
    <message>
        <source>Slave Address:</source>
        <translation>从机地址：</translation>
    </message>
    <message>
        <source>I2C Initial Bank List</source>
        <translation>I2C 初始化组列表</translation>
    </message>
    <message>
        <source>I2C Initial End</source>
        <translation>I2C 初始化结束</translation>
    </message>
</context>
<context>
    <name>pelmora::IrKeysDialog</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>pelmora::MainWindow</name>
    <message>
        <source>Load Rom</source>
        <translation>加载 ROM</translation>
    </message>
    <message>
        <source>File Path:</source>
        <translation>文件路径：</translation>
    </message>
    <message>
        <source>I2C Select</source>
        <translation>I2C 器件选择</translation>
    </message>
    <message>
        <source>PID:  0x</source>
        <translation>PID：  0x</translation>
    </message>
    <message>
        <source>VID:  0x</source>
        <translation>VID：  0x</translation>
    </message>
    <message>
        <source>關於 Pelmora(&amp;A)...</source>
        <translation>关于 Pelmora(&amp;A)...</translation>
    </message>
    <message>
        <source>From file (.bin or .hex)</source>
        <translation>从文件 (.bin 或 .hex)</translation>
    </message>
    <message>
        <source>From EEPROM</source>
        <translation>从 EEPROM</translation>
    </message>
    <message>
        <source>Load from file</source>
        <translation>从文件加载</translation>
    </message>
    <message>
        <source>Load from EEPROM</source>
        <translation>从 EEPROM 读取</translation>
    </message>
</context>
<context>
    <name>pelmora::ModalDialog</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
</context>
<context>
    <name>pelmora::PageHost</name>
    <message>
        <source>Generic</source>
        <translation>通用</translation>
    </message>
    <message>
        <source>EQ Gain</source>
        <translation>EQ 增益</translation>
    </message>
    <message>
        <source>I2C Initial</source>
        <translation>I2C 初始化</translation>
    </message>
    <message>
        <source>AGC/IR Option</source>
        <translation>AGC/IR 选项</translation>
    </message>
    <message>
        <source>3D Option</source>
        <translation>3D 选项</translation>
    </message>
    <message>
        <source>Show/Write ROM</source>
        <translation>查看/烧录 ROM</translation>
    </message>
</context>
<context>
    <name>pelmora::ShowWriteRomPage</name>
    <message>
        <source>ROM Dump</source>
        <translation>ROM 数据</translation>
    </message>
    <message>
        <source>Write To:</source>
        <translation>写入到：</translation>
    </message>
    <message>
        <source>PID:</source>
        <translation>PID：</translation>
    </message>
    <message>
        <source>VID:</source>
        <translation>VID：</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>To file (.bin)</source>
        <translation>到文件 (.bin)</translation>
    </message>
    <message>
        <source>To file (.hex)</source>
        <translation>到文件 (.hex)</translation>
    </message>
    <message>
        <source>To EEPROM</source>
        <translation>到 EEPROM</translation>
    </message>
    <message>
        <source>&lt;span style=&quot;background-color:%1&quot;&gt;&amp;nbsp;Highlighted&amp;nbsp;&lt;/span&gt;: changed since last load or save. Hover a byte to name it, double-click it to edit it.</source>
        <translation>&lt;span style=&quot;background-color:%1&quot;&gt;&amp;nbsp;高亮&amp;nbsp;&lt;/span&gt;：自上次加载或保存后已更改。鼠标悬停在字节上可查看其含义，双击可编辑。</translation>
    </message>
</context>
<context>
    <name>pelmora::TabPage</name>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>pelmora::ThreeDPage</name>
    <message>
        <source>Reset</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>L Channel</source>
        <translation>左声道</translation>
    </message>
    <message>
        <source>R Channel</source>
        <translation>右声道</translation>
    </message>
    <message>
        <source>Indep.</source>
        <translation>独立</translation>
    </message>
    <message>
        <source>Inv.</source>
        <translation>反相</translation>
    </message>
    <message>
        <source>L Channel %1</source>
        <translation>左声道 %1</translation>
    </message>
    <message>
        <source>R Channel %1</source>
        <translation>右声道 %1</translation>
    </message>
    <message>
        <source>%1 Indep.</source>
        <translation>%1 独立</translation>
    </message>
    <message>
        <source>%1 Inv.</source>
        <translation>%1 反相</translation>
    </message>
</context>
</TS>
